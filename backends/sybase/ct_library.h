// The C interface of the Open Client CT-Library and CS-Library as this component calls it:
// types, symbolic constants, structure layouts and the signatures of the entry points, written
// from the public Client-Library and Common Libraries reference. The libraries themselves are
// loaded at run time, so nothing here is linked; the stand-in library of the tests implements
// the same signatures from this header.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Basic types: every CS_INT is 32 bits, also on a 64-bit host.
using CS_INT = int32_t;
using CS_UINT = uint32_t;
using CS_SMALLINT = int16_t;
using CS_USHORT = uint16_t;
using CS_TINYINT = uint8_t;
using CS_CHAR = char;
using CS_BYTE = unsigned char;
using CS_BOOL = CS_INT;
using CS_VOID = void;
using CS_RETCODE = CS_INT;
using CS_MSGNUM = CS_INT;

// Opaque handles that the libraries allocate.
struct _cs_context;
struct _cs_connection;
struct _cs_command;
struct _cs_locale;
using CS_CONTEXT = _cs_context;
using CS_CONNECTION = _cs_connection;
using CS_COMMAND = _cs_command;
using CS_LOCALE = _cs_locale;

// Return codes.
inline constexpr CS_RETCODE CS_SUCCEED = 1;
inline constexpr CS_RETCODE CS_FAIL = 0;
inline constexpr CS_RETCODE CS_MEM_ERROR = -1;
inline constexpr CS_RETCODE CS_PENDING = -2;
inline constexpr CS_RETCODE CS_BUSY = -4;
inline constexpr CS_RETCODE CS_CANCELED = -202;
inline constexpr CS_RETCODE CS_ROW_FAIL = -203;
inline constexpr CS_RETCODE CS_END_DATA = -204;
inline constexpr CS_RETCODE CS_END_RESULTS = -205;

// Lengths and placeholders.
inline constexpr CS_INT CS_NULLTERM = -9;
inline constexpr CS_INT CS_UNUSED = -99999;
inline constexpr CS_INT CS_MAX_MSG = 1024;
inline constexpr CS_INT CS_MAX_NAME = 132;
inline constexpr CS_INT CS_SQLSTATE_SIZE = 8;

// Versions.
inline constexpr CS_INT CS_VERSION_100 = 112;
inline constexpr CS_INT CS_VERSION_110 = 1100;

// Actions.
inline constexpr CS_INT CS_GET = 33;
inline constexpr CS_INT CS_SET = 34;
inline constexpr CS_INT CS_CLEAR = 35;

// Properties of contexts and connections.
inline constexpr CS_INT CS_USERNAME = 9100;
inline constexpr CS_INT CS_PASSWORD = 9101;
inline constexpr CS_INT CS_VERSION = 9114;
inline constexpr CS_INT CS_MAX_CONNECT = 9118;
inline constexpr CS_INT CS_MESSAGE_CB = 9119;

// Callback kinds of ct_callback.
inline constexpr CS_INT CS_SERVERMSG_CB = 2;
inline constexpr CS_INT CS_CLIENTMSG_CB = 3;

// Commands.
inline constexpr CS_INT CS_LANG_CMD = 148;
inline constexpr CS_INT CS_RPC_CMD = 149;
inline constexpr CS_INT CS_NO_RECOMPILE = 189;
inline constexpr CS_INT CS_INPUTVALUE = 0x100;

// Cursor commands and options.
inline constexpr CS_INT CS_CURSOR_DECLARE = 700;
inline constexpr CS_INT CS_CURSOR_OPEN = 701;
inline constexpr CS_INT CS_CURSOR_ROWS = 703;
inline constexpr CS_INT CS_CURSOR_CLOSE = 706;
inline constexpr CS_INT CS_DEALLOC = 711;
inline constexpr CS_INT CS_READ_ONLY = 2;

// Result types of ct_results.
inline constexpr CS_INT CS_ROW_RESULT = 4040;
inline constexpr CS_INT CS_CURSOR_RESULT = 4041;
inline constexpr CS_INT CS_PARAM_RESULT = 4042;
inline constexpr CS_INT CS_STATUS_RESULT = 4043;
inline constexpr CS_INT CS_MSG_RESULT = 4044;
inline constexpr CS_INT CS_COMPUTE_RESULT = 4045;
inline constexpr CS_INT CS_CMD_DONE = 4046;
inline constexpr CS_INT CS_CMD_SUCCEED = 4047;
inline constexpr CS_INT CS_CMD_FAIL = 4048;

// ct_res_info.
inline constexpr CS_INT CS_NUMDATA = 803;

// ct_cancel, ct_close and ct_exit.
inline constexpr CS_INT CS_CANCEL_CURRENT = 6000;
inline constexpr CS_INT CS_CANCEL_ALL = 6001;
inline constexpr CS_INT CS_FORCE_EXIT = 300;
inline constexpr CS_INT CS_FORCE_CLOSE = 301;

// Datatypes.
inline constexpr CS_INT CS_CHAR_TYPE = 0;
inline constexpr CS_INT CS_BINARY_TYPE = 1;
inline constexpr CS_INT CS_LONGCHAR_TYPE = 2;
inline constexpr CS_INT CS_LONGBINARY_TYPE = 3;
inline constexpr CS_INT CS_TEXT_TYPE = 4;
inline constexpr CS_INT CS_IMAGE_TYPE = 5;
inline constexpr CS_INT CS_TINYINT_TYPE = 6;
inline constexpr CS_INT CS_SMALLINT_TYPE = 7;
inline constexpr CS_INT CS_INT_TYPE = 8;
inline constexpr CS_INT CS_REAL_TYPE = 9;
inline constexpr CS_INT CS_FLOAT_TYPE = 10;
inline constexpr CS_INT CS_BIT_TYPE = 11;
inline constexpr CS_INT CS_DATETIME_TYPE = 12;
inline constexpr CS_INT CS_DATETIME4_TYPE = 13;
inline constexpr CS_INT CS_MONEY_TYPE = 14;
inline constexpr CS_INT CS_MONEY4_TYPE = 15;
inline constexpr CS_INT CS_NUMERIC_TYPE = 16;
inline constexpr CS_INT CS_DECIMAL_TYPE = 17;
inline constexpr CS_INT CS_VARCHAR_TYPE = 18;
inline constexpr CS_INT CS_VARBINARY_TYPE = 19;

// Formats of CS_DATAFMT.
inline constexpr CS_INT CS_FMT_UNUSED = 0x0;
inline constexpr CS_INT CS_FMT_NULLTERM = 0x1;
inline constexpr CS_INT CS_FMT_PADBLANK = 0x2;
inline constexpr CS_INT CS_FMT_PADNULL = 0x4;

// Severities of client and CS-Library messages.
inline constexpr CS_INT CS_SV_INFORM = 0;
inline constexpr CS_INT CS_SV_API_FAIL = 1;
inline constexpr CS_INT CS_SV_RETRY_FAIL = 2;
inline constexpr CS_INT CS_SV_RESOURCE_FAIL = 3;
inline constexpr CS_INT CS_SV_CONFIG_FAIL = 4;
inline constexpr CS_INT CS_SV_COMM_FAIL = 5;
inline constexpr CS_INT CS_SV_INTERNAL_FAIL = 6;
inline constexpr CS_INT CS_SV_FATAL = 7;

// The four 8-bit parts of a client message number.
constexpr CS_INT CS_LAYER(CS_MSGNUM number) {
    return (number >> 24) & 0xFF;
}
constexpr CS_INT CS_ORIGIN(CS_MSGNUM number) {
    return (number >> 16) & 0xFF;
}
constexpr CS_INT CS_SEVERITY(CS_MSGNUM number) {
    return (number >> 8) & 0xFF;
}
constexpr CS_INT CS_NUMBER(CS_MSGNUM number) {
    return number & 0xFF;
}

struct CS_DATAFMT {
    CS_CHAR name[CS_MAX_NAME];
    CS_INT namelen;
    CS_INT datatype;
    CS_INT format;
    CS_INT maxlength;
    CS_INT scale;
    CS_INT precision;
    CS_INT status;
    CS_INT count;
    CS_INT usertype;
    CS_LOCALE* locale;
};

struct CS_SERVERMSG {
    CS_MSGNUM msgnumber;
    CS_INT state;
    CS_INT severity;
    CS_CHAR text[CS_MAX_MSG];
    CS_INT textlen;
    CS_CHAR svrname[CS_MAX_NAME];
    CS_INT svrnlen;
    CS_CHAR proc[CS_MAX_NAME];
    CS_INT proclen;
    CS_INT line;
    CS_INT status;
    CS_BYTE sqlstate[CS_SQLSTATE_SIZE];
    CS_INT sqlstatelen;
};

struct CS_CLIENTMSG {
    CS_INT severity;
    CS_MSGNUM msgnumber;
    CS_CHAR msgstring[CS_MAX_MSG];
    CS_INT msgstringlen;
    CS_INT osnumber;
    CS_CHAR osstring[CS_MAX_MSG];
    CS_INT osstringlen;
    CS_INT status;
    CS_BYTE sqlstate[CS_SQLSTATE_SIZE];
    CS_INT sqlstatelen;
};

// Days since 1 January 1900 and 300ths of a second since midnight.
struct CS_DATETIME {
    CS_INT dtdays;
    CS_INT dttime;
};
// Days since 1 January 1900 and minutes since midnight.
struct CS_DATETIME4 {
    CS_USHORT days;
    CS_USHORT minutes;
};
struct CS_MONEY {
    CS_INT mnyhigh;
    CS_UINT mnylow;
};

// The record cs_dt_crack fills; the month counts from 0. The last two fields came with the
// libraries that carry finer time types: a library that writes them never writes past this.
struct CS_DATEREC {
    CS_INT dateyear;
    CS_INT datemonth;
    CS_INT datedmonth;
    CS_INT datedyear;
    CS_INT datedweek;
    CS_INT datehour;
    CS_INT dateminute;
    CS_INT datesecond;
    CS_INT datemsecond;
    CS_INT datetzone;
    CS_INT datesecfrac;
    CS_INT datesecprec;
};

// The layouts on this 64-bit host: a pointer aligns the format record to 8 bytes.
static_assert(sizeof(CS_DATAFMT) == 176 && offsetof(CS_DATAFMT, locale) == 168);
static_assert(sizeof(CS_SERVERMSG) == 1332 && offsetof(CS_SERVERMSG, svrname) == 1040 &&
              offsetof(CS_SERVERMSG, line) == 1312);
static_assert(sizeof(CS_CLIENTMSG) == 2084 && offsetof(CS_CLIENTMSG, osnumber) == 1036 &&
              offsetof(CS_CLIENTMSG, osstringlen) == 2064);
static_assert(sizeof(CS_DATETIME) == 8 && sizeof(CS_DATETIME4) == 4 && sizeof(CS_MONEY) == 8);
static_assert(sizeof(CS_DATEREC) == 48);

// Message callbacks.
using CS_SERVERMSG_FUNC = CS_RETCODE (*)(CS_CONTEXT*, CS_CONNECTION*, CS_SERVERMSG*);
using CS_CLIENTMSG_FUNC = CS_RETCODE (*)(CS_CONTEXT*, CS_CONNECTION*, CS_CLIENTMSG*);
using CS_CSLIBMSG_FUNC = CS_RETCODE (*)(CS_CONTEXT*, CS_CLIENTMSG*);
using CS_CONV_FUNC = CS_RETCODE (*)(CS_CONTEXT*, CS_DATAFMT*, CS_VOID*, CS_DATAFMT*, CS_VOID*,
                                    CS_INT*);

// The entry points, as pointer types of the function table.
using cs_ctx_alloc_fn = CS_RETCODE (*)(CS_INT version, CS_CONTEXT** context);
using cs_ctx_drop_fn = CS_RETCODE (*)(CS_CONTEXT* context);
using cs_config_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT action, CS_INT property,
                                    CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
using cs_loc_alloc_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_LOCALE** locale);
using cs_locale_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale,
                                    CS_INT type, CS_CHAR* buffer, CS_INT buflen, CS_INT* outlen);
using cs_dt_info_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT action, CS_LOCALE* locale,
                                     CS_INT type, CS_INT item, CS_VOID* buffer, CS_INT buflen,
                                     CS_INT* outlen);
using cs_dt_crack_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT datetype, CS_VOID* dateval,
                                      CS_DATEREC* daterec);
using cs_set_convert_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT action, CS_INT srctype,
                                         CS_INT desttype, CS_CONV_FUNC* func);
using cs_convert_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_DATAFMT* srcfmt, CS_VOID* srcdata,
                                     CS_DATAFMT* destfmt, CS_VOID* destdata, CS_INT* outlen);
using ct_init_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT version);
using ct_config_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT action, CS_INT property,
                                    CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
using ct_con_alloc_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_CONNECTION** connection);
using ct_con_drop_fn = CS_RETCODE (*)(CS_CONNECTION* connection);
using ct_con_props_fn = CS_RETCODE (*)(CS_CONNECTION* connection, CS_INT action, CS_INT property,
                                       CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
using ct_connect_fn = CS_RETCODE (*)(CS_CONNECTION* connection, CS_CHAR* server, CS_INT length);
using ct_cmd_alloc_fn = CS_RETCODE (*)(CS_CONNECTION* connection, CS_COMMAND** command);
using ct_cancel_fn = CS_RETCODE (*)(CS_CONNECTION* connection, CS_COMMAND* command, CS_INT type);
using ct_cmd_drop_fn = CS_RETCODE (*)(CS_COMMAND* command);
using ct_command_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT type, CS_VOID* buffer,
                                     CS_INT buflen, CS_INT option);
using ct_send_fn = CS_RETCODE (*)(CS_COMMAND* command);
using ct_res_info_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT type, CS_VOID* buffer,
                                      CS_INT buflen, CS_INT* outlen);
using ct_results_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT* resultType);
using ct_cursor_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT type, CS_CHAR* name, CS_INT namelen,
                                    CS_CHAR* text, CS_INT textlen, CS_INT option);
using ct_keydata_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT action, CS_INT column,
                                     CS_VOID* buffer, CS_INT buflen, CS_INT* outlen);
using ct_describe_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT item, CS_DATAFMT* datafmt);
using ct_bind_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT item, CS_DATAFMT* datafmt,
                                  CS_VOID* buffer, CS_INT* copied, CS_SMALLINT* indicator);
using ct_fetch_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_INT type, CS_INT offset, CS_INT option,
                                   CS_INT* rowsRead);
using ct_close_fn = CS_RETCODE (*)(CS_CONNECTION* connection, CS_INT option);
using ct_exit_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_INT option);
using ct_param_fn = CS_RETCODE (*)(CS_COMMAND* command, CS_DATAFMT* datafmt, CS_VOID* data,
                                   CS_INT datalen, CS_SMALLINT indicator);
using ct_callback_fn = CS_RETCODE (*)(CS_CONTEXT* context, CS_CONNECTION* connection, CS_INT action,
                                      CS_INT type, CS_VOID* func);

}  // extern "C"
