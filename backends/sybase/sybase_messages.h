// The messages of the Sybase client libraries: the three handlers that CT-Library and
// CS-Library call, which log every message and keep the last server or fatal client message,
// and CheckErr_Sybase, the one test of a library call's status.
#pragma once

#include <string>

#include "backends/sybase/ct_library.h"

// A warning line ("!") with no object name, written whenever the log is open; the text is ANSI.
void SybaseWarning(const std::string& text);

// 1 for CS_SUCCEED, and for CS_END_DATA under the name "ct_fetch"; otherwise a warning line
// naming the call and 0.
int CheckErr_Sybase(const char* name, CS_RETCODE status);

// Every server message but those of severity 10 is logged and becomes the last message.
CS_RETCODE SybaseServerMsgCallback(CS_CONTEXT* context, CS_CONNECTION* connection,
                                   CS_SERVERMSG* message);
// Every client message is logged; one of severity CS_SV_FATAL becomes the last message, with the
// number part of its message number.
CS_RETCODE SybaseClientMsgCallback(CS_CONTEXT* context, CS_CONNECTION* connection,
                                   CS_CLIENTMSG* message);
// Every CS-Library message is logged; none becomes the last message.
CS_RETCODE SybaseCsLibMsgCallback(CS_CONTEXT* context, CS_CLIENTMSG* message);
