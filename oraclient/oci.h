// Our own declarations of the Oracle Call Interface as far as this project uses it: the
// scalar types, the opaque handles, the value structures, the numbers of handle types,
// attributes, modes, data types and results, and the prototypes of the entry points, with
// the signatures the public OCI reference gives. The client library is never linked: the
// layer reaches these functions through the table its loader fills, and a client library
// defines them.
#pragma once

#include <cstddef>

extern "C" {

typedef unsigned char ub1;
typedef signed char sb1;
typedef unsigned short ub2;
typedef signed short sb2;
typedef unsigned int ub4;
typedef signed int sb4;
typedef int sword;
typedef unsigned int uword;
typedef unsigned char OraText;

typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCIParam OCIParam;

// An Oracle NUMBER as the OCI hands it out: a length byte and up to 21 bytes of the number,
// the same bytes as the external type SQLT_VNU.
enum { OCI_NUMBER_SIZE = 22 };
struct OCINumber {
    ub1 OCINumberPart[OCI_NUMBER_SIZE];
};

struct OCITime {
    ub1 OCITimeHH;
    ub1 OCITimeMI;
    ub1 OCITimeSS;
};

// The external type SQLT_ODT: 8 bytes with its padding.
struct OCIDate {
    sb2 OCIDateYYYY;
    ub1 OCIDateMM;
    ub1 OCIDateDD;
    OCITime OCIDateTime;
};

// Results.
enum {
    OCI_SUCCESS = 0,
    OCI_SUCCESS_WITH_INFO = 1,
    OCI_NEED_DATA = 99,
    OCI_NO_DATA = 100,
    OCI_ERROR = -1,
    OCI_INVALID_HANDLE = -2,
    OCI_STILL_EXECUTING = -3123,
    OCI_CONTINUE = -24200,
};

// Modes of OCIEnvCreate, OCIStmtExecute and the other calls.
enum : ub4 {
    OCI_DEFAULT = 0x00,
    OCI_THREADED = 0x01,
    OCI_OBJECT = 0x02,
    OCI_DESCRIBE_ONLY = 0x10,
    OCI_COMMIT_ON_SUCCESS = 0x20,
};

// Handle and descriptor types.
enum : ub4 {
    OCI_HTYPE_ENV = 1,
    OCI_HTYPE_ERROR = 2,
    OCI_HTYPE_SVCCTX = 3,
    OCI_HTYPE_STMT = 4,
    OCI_HTYPE_BIND = 5,
    OCI_HTYPE_DEFINE = 6,
    OCI_HTYPE_SERVER = 8,
    OCI_HTYPE_SESSION = 9,
    OCI_DTYPE_PARAM = 53,
};

// Attributes; a number means what it means for the handle type it is read from.
enum : ub4 {
    OCI_ATTR_DATA_SIZE = 1,
    OCI_ATTR_DATA_TYPE = 2,
    OCI_ATTR_NONBLOCKING_MODE = 3,
    OCI_ATTR_NAME = 4,
    OCI_ATTR_PRECISION = 5,
    OCI_ATTR_SCALE = 6,
    OCI_ATTR_SERVER = 6,
    OCI_ATTR_IS_NULL = 7,
    OCI_ATTR_SESSION = 7,
    OCI_ATTR_ROW_COUNT = 9,
    OCI_ATTR_PARAM_COUNT = 18,
    OCI_ATTR_USERNAME = 22,
    OCI_ATTR_PASSWORD = 23,
    OCI_ATTR_STMT_TYPE = 24,
    OCI_ATTR_ENV_CHARSET_ID = 31,
    OCI_ATTR_ENV_NCHARSET_ID = 262,
    OCI_ATTR_ROWS_FETCHED = 197,
};

// Statement types (OCI_ATTR_STMT_TYPE).
enum : ub2 {
    OCI_STMT_UNKNOWN = 0,
    OCI_STMT_SELECT = 1,
    OCI_STMT_UPDATE = 2,
    OCI_STMT_DELETE = 3,
    OCI_STMT_INSERT = 4,
    OCI_STMT_CREATE = 5,
    OCI_STMT_DROP = 6,
    OCI_STMT_ALTER = 7,
    OCI_STMT_BEGIN = 8,
    OCI_STMT_DECLARE = 9,
};

enum : ub4 {
    OCI_NTV_SYNTAX = 1,
    OCI_CRED_RDBMS = 1,
    OCI_CRED_EXT = 2,
};

// Fetch orientations.
enum : ub2 {
    OCI_FETCH_CURRENT = 0x01,
    OCI_FETCH_NEXT = 0x02,
    OCI_FETCH_FIRST = 0x04,
    OCI_FETCH_LAST = 0x08,
    OCI_FETCH_PRIOR = 0x10,
    OCI_FETCH_ABSOLUTE = 0x20,
    OCI_FETCH_RELATIVE = 0x40,
};

enum : uword {
    OCI_NUMBER_UNSIGNED = 0,
    OCI_NUMBER_SIGNED = 2,
};

enum : ub2 {
    OCI_UTF16ID = 1000,
};

// Data types: the internal types a describe reports and the external types of defines and
// binds.
enum : ub2 {
    SQLT_CHR = 1,
    SQLT_NUM = 2,
    SQLT_INT = 3,
    SQLT_FLT = 4,
    SQLT_STR = 5,
    SQLT_VNU = 6,
    SQLT_PDN = 7,
    SQLT_LNG = 8,
    SQLT_VCS = 9,
    SQLT_DAT = 12,
    SQLT_BIN = 23,
    SQLT_LBI = 24,
    SQLT_UIN = 68,
    SQLT_AFC = 96,
    SQLT_AVC = 97,
    SQLT_IBFLOAT = 100,
    SQLT_IBDOUBLE = 101,
    SQLT_CLOB = 112,
    SQLT_BLOB = 113,
    SQLT_RSET = 116,
    SQLT_VST = 155,
    SQLT_ODT = 156,
    SQLT_TIMESTAMP = 180,
};

sword OCIEnvCreate(OCIEnv** envhpp, ub4 mode, void* ctxp, void* (*malocfp)(void* ctxp, size_t size),
                   void* (*ralocfp)(void* ctxp, void* memptr, size_t newsize),
                   void (*mfreefp)(void* ctxp, void* memptr), size_t xtramem_sz, void** usrmempp);
sword OCIEnvNlsCreate(OCIEnv** envhpp, ub4 mode, void* ctxp,
                      void* (*malocfp)(void* ctxp, size_t size),
                      void* (*ralocfp)(void* ctxp, void* memptr, size_t newsize),
                      void (*mfreefp)(void* ctxp, void* memptr), size_t xtramem_sz, void** usrmempp,
                      ub2 charset, ub2 ncharset);
sword OCIHandleFree(void* hndlp, ub4 type);
sword OCINumberToInt(OCIError* err, const OCINumber* number, uword rsl_length, uword rsl_flag,
                     void* rsl);
sword OCIHandleAlloc(const void* parenth, void** hndlpp, ub4 type, size_t xtramem_sz,
                     void** usrmempp);
sword OCINumberToReal(OCIError* err, const OCINumber* number, uword rsl_length, void* rsl);
sword OCIServerAttach(OCIServer* srvhp, OCIError* errhp, const OraText* dblink, sb4 dblink_len,
                      ub4 mode);
sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size, ub4 attrtype,
                 OCIError* errhp);
sword OCISessionBegin(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 credt, ub4 mode);
sword OCISessionEnd(OCISvcCtx* svchp, OCIError* errhp, OCISession* usrhp, ub4 mode);
sword OCIServerDetach(OCIServer* srvhp, OCIError* errhp, ub4 mode);
void OCINumberSetZero(OCIError* err, OCINumber* num);
sword OCIDateSysDate(OCIError* err, OCIDate* sys_date);
sword OCIBindByName(OCIStmt* stmtp, OCIBind** bindp, OCIError* errhp, const OraText* placeholder,
                    sb4 placeh_len, void* valuep, sb4 value_sz, ub2 dty, void* indp, ub2* alenp,
                    ub2* rcodep, ub4 maxarr_len, ub4* curelep, ub4 mode);
sword OCINumberFromReal(OCIError* err, const void* rnum, uword rnum_length, OCINumber* number);
sword OCINumberFromInt(OCIError* err, const void* inum, uword inum_length, uword inum_s_flag,
                       OCINumber* number);
sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep, ub4 attrtype,
                 OCIError* errhp);
sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp, ub4 pos);
sword OCIDescriptorFree(void* descp, ub4 type);
sword OCIDefineByPos(OCIStmt* stmtp, OCIDefine** defnp, OCIError* errhp, ub4 position, void* valuep,
                     sb4 value_sz, ub2 dty, void* indp, ub2* rlenp, ub2* rcodep, ub4 mode);
sword OCIStmtFetch(OCIStmt* stmtp, OCIError* errhp, ub4 nrows, ub2 orientation, ub4 mode);
sword OCIStmtPrepare(OCIStmt* stmtp, OCIError* errhp, const OraText* stmt, ub4 stmt_len,
                     ub4 language, ub4 mode);
sword OCIStmtExecute(OCISvcCtx* svchp, OCIStmt* stmtp, OCIError* errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot* snap_in, OCISnapshot* snap_out, ub4 mode);
sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep, OraText* bufp,
                  ub4 bufsiz, ub4 type);
sword OCIServerVersion(void* hndlp, OCIError* errhp, OraText* bufp, ub4 bufsz, ub1 hndltype);
sword OCIDefineArrayOfStruct(OCIDefine* defnp, OCIError* errhp, ub4 pvskip, ub4 indskip, ub4 rlskip,
                             ub4 rcskip);

}  // extern "C"

static_assert(sizeof(OCIDate) == 8, "SQLT_ODT is 8 bytes");
static_assert(sizeof(OCINumber) == 22, "SQLT_VNU is 22 bytes");
