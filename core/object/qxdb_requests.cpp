// Requests that reach a database: connect, the open path that every open variant shares,
// execute, close, disconnect, transactions, and the object's error. What differs by Type is
// the back-end's; this file holds only the steps every Type shares.
#include <string>

#include "core/log/db_log.h"
#include "core/module/component_text.h"
#include "core/module/module.h"
#include "core/object/no_throw.h"
#include "core/object/qxdb.h"
#include "platform/codepage/codepage.h"
#include "platform/msgbox/message_box.h"
#include "platform/resources/strings.h"

namespace {

constexpr UINT kIdEmptySql = 34499;

}  // namespace

void QXDb::Trace(const std::string& text) const {
    TheLog().Write(m_logName.c_str(), m_Silence, text.c_str(), 1, kLogTrace);
}

void QXDb::TraceUnnamed(std::u16string_view text) const {
    const std::string line = qx::WideToAnsi(text);
    TheLog().Write(nullptr, m_Silence, line.c_str(), 1, kLogTrace);
}

void QXDb::SetErrorText(std::u16string_view text) {
    m_errorText = qx::Bstr(text);
}

void QXDb::SetError(int32_t code, std::u16string_view text) {
    m_errorCode = code;
    SetErrorText(text);
}

void QXDb::NotifyHost(SHORT kind, std::u16string_view text) {
    qx::Bstr message(text);
    HostLink::Notify(kind, message.get());
}

// ---- Connect

HRESULT QXDb::Connect() {
    m_lastConnect = ConnInfo{};
    return NoThrow([this] { return Backend().Connect(); });
}

// ---- Open

HRESULT QXDb::Open() {
    return OpenInternal(nullptr);
}

HRESULT QXDb::Open_Count() {
    m_countFlag = 1;
    return Open();
}

HRESULT QXDb::OpenInternal(BSTR* errorText) {
    return Open_Inter(0, errorText);
}

HRESULT QXDb::OpenStructure(BSTR* errorText) {
    return Open_Inter(1, errorText);
}

HRESULT QXDb::Open_Inter(int structureOnly, BSTR* errorText) {
    return NoThrow([&]() -> HRESULT {
        Trace("Open_Inter ...");
        ClearError();
        FreeFields();
        m_holdsResult = false;
        QXDbBackend& backend = Backend();
        // A refused open leaves nothing of the open before it to be read as its own.
        const auto refuse = [&](std::u16string_view text) {
            SetOut(errorText, text);
            backend.DropResult();
            m_countResult = 0;
            return E_FAIL;
        };
        if (!m_Sql.is_null() && m_Sql.empty() && !backend.AllowsEmptySql() &&
            !(CallerRecordsetHolder() && CallerRecordsetHolder()->HoldsCallerRecordset()))
            return refuse(ResourceText(kIdEmptySql));
        qx::Bstr text = ConstructSql();
        if (text.is_null()) {
            Trace("ConstructSql Faild!");
            return refuse(u"ConstructSql Faild!!!");
        }
        if (structureOnly != 0 && backend.TakesStructureCondition()) {
            qx::Bstr condition(u"1=2");
            BSTR sql = text.Detach();
            Tools_InsertWhere(&sql, condition.get());
            text.Attach(sql);
        }
        Trace(text.ToAnsi());
        m_effectiveSql = text;
        if (backend.CountsEveryOpen()) m_countFlag = 1;
        if (m_countFlag) {
            m_countFlag = 0;
            try {
                backend.OpenCount();
            } catch (...) {
                // A failed count leaves the open to go on.
            }
        }
        Trace("begin get record...");
        HRESULT hr = S_OK;
        try {
            hr = backend.Open(errorText);
        } catch (...) {
            SetOut(errorText, u"Open Exception !!!");
            Trace("Open Exception !");
            return E_FAIL;
        }
        if (FAILED(hr)) return hr;
        m_holdsResult = true;
        Trace("Open_Inter_Inter successed return!");
        return S_OK;
    });
}

HRESULT QXDb::GetEffectiveSql(BSTR* text) {
    if (text == nullptr) return E_POINTER;
    *text = m_effectiveSql.Copy();
    return S_OK;
}

// ---- Execute

// The error text is an [out] argument: the back-end writes a place of our own, and the
// caller's gets what was written there; a back-end that writes nothing leaves it as it was.
HRESULT QXDb::Execute(BSTR ExcuteSQL, BSTR* errorDescription) {
    return NoThrow([&] {
        ClearError();
        qx::Bstr written;
        const HRESULT hr = Backend().Execute(ExcuteSQL, errorDescription ? written.Out() : nullptr);
        if (errorDescription && !written.is_null()) *errorDescription = written.Detach();
        return hr;
    });
}

// ---- Close, disconnect, transactions

HRESULT QXDb::Close() {
    return Close_Inter();
}

HRESULT QXDb::Close_Inter() {
    m_holdsResult = false;
    return NoThrow([this] { return Backend().Close(); });
}

HRESULT QXDb::Disconnect() {
    return NoThrow([this] { return Backend().Disconnect(); });
}

HRESULT QXDb::BeginTrans() {
    return NoThrow([this] { return Backend().BeginTrans(); });
}

HRESULT QXDb::CommitTrans() {
    return NoThrow([this] { return Backend().CommitTrans(); });
}

HRESULT QXDb::RollbackTrans() {
    return NoThrow([this] { return Backend().RollbackTrans(); });
}

HRESULT QXDb::Syntax() {
    return S_OK;
}

HRESULT QXDb::Stop() {
    return S_OK;
}

// ---- Errors

HRESULT QXDb::GetError(LONG* ErrCode, BSTR* ErrDesc) {
    if (ErrDesc) *ErrDesc = nullptr;  // an [out] argument: nothing of the caller's to free
    return NoThrow([&] {
        Backend().GetError(ErrCode, ErrDesc);
        return S_OK;
    });
}

void QXDb::ShowQueryResult(int failed) {
    if (m_Silence) return;
    std::u16string text =
        failed ? u"\u67e5\u8be2\u5931\u8d25\uff01" : u"\u67e5\u8be2\u6210\u529f\u3002";
    text += u"\r\n\r\nType: " + qx::AnsiToWide(std::to_string(m_Type));
    text += Backend().DescribeConnection();
    const std::string caption = qx::WideToAnsi(u"\u6570\u636e\u5e93\u4fe1\u606f");
    MessageBoxA(nullptr, qx::WideToAnsi(text).c_str(), caption.c_str(),
                failed ? MB_ICONEXCLAMATION : MB_ICONINFORMATION);
}
