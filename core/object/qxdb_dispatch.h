// The member table of IQXDb: name, dispatch id, kind and parameter directions of all 70
// members, from which IDispatch serves scripts by name.
#pragma once

#include "core/object/interfaces.h"
#include "platform/dispatch/dispatch.h"

const qx::dispatch::Table<IQXDb>& QXDbDispatch();
