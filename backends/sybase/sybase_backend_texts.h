// The string-table texts of the Sybase back-end, and the kinds of its host notifications.
#pragma once

#include "platform/win32/types.h"

namespace sybase_text {

constexpr SHORT kNotifyOpen = 0;
constexpr SHORT kNotifyClose = 1;

constexpr UINT kConnectNew = 34551;
constexpr UINT kConnectReused = 34552;
constexpr UINT kConnectFailed = 34553;
constexpr UINT kQueryClosed = 34554;
constexpr UINT kCloseFailed = 34555;
constexpr UINT kCloseDropped = 34556;
constexpr UINT kExecLost = 34557;
constexpr UINT kExecCleared = 34558;
constexpr UINT kExecFailed = 34559;
constexpr UINT kQueryOpened = 34560;
constexpr UINT kUnknownType = 34561;
constexpr UINT kQueryOpenFailed = 34562;
constexpr UINT kQueryReleased = 34563;
constexpr UINT kOpenLost = 34564;
constexpr UINT kOpenCleared = 34565;
constexpr UINT kOpenFailed = 34566;

}  // namespace sybase_text

// A failed test inside a guarded part of the back-end; its handler takes it.
struct SybaseFailure {};
