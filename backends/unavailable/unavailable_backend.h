// The back-end of a Type whose data source this build does not carry yet: every request that
// would reach the data source fails with a text that says so, and the cursor acts as one with
// no result open. The Types differ in a few rules of their own, declared as data.
#pragma once

#include <string>

#include "core/object/backend.h"

struct UnavailableKind {
    const char16_t* name;      // "The Oracle": the start of the failure text
    bool reachesServer;        // Connect and Execute fail with the text too
    bool allowsEmptySql;       // the data comes from elsewhere
    bool countsEveryOpen;      // every open asks for the count query
    bool countsRows;           // opens count (to 0 here); GetCount gives that count
    bool endMovesNeedResult;   // MoveFirst and MoveLast fail with the text
    bool atEndWithoutResult;   // IsEOF answers true
    bool fieldCountUntouched;  // FieldCount leaves its out argument as it was
    // Where GetError reads from when not from the object; null for the object's error.
    void (*lastMessage)(LONG* code, BSTR* text);
    // The query-result box's lines about the connection; null for none.
    std::u16string (*describe)(const QXDb& db);
};

class UnavailableBackend final : public QXDbBackend {
  public:
    UnavailableBackend(QXDb& db, const UnavailableKind& kind) : QXDbBackend(db), kind_(kind) {}

    bool AllowsEmptySql() const override { return kind_.allowsEmptySql; }
    bool CountsEveryOpen() const override { return kind_.countsEveryOpen; }
    void OpenCount() override;
    HRESULT Connect() override;
    HRESULT Open(BSTR* errorText) override;
    HRESULT Execute(BSTR sql, BSTR* errorText) override;
    HRESULT MoveFirst() override;
    HRESULT MoveLast() override;
    HRESULT IsEOF(VARIANT_BOOL* value) override;
    HRESULT GetCount(LONG* count) override;
    HRESULT FieldCount(LONG* count) override;
    void GetError(LONG* code, BSTR* text) override;
    std::u16string DescribeConnection() const override;

  private:
    // The failure text, in the object's error; E_FAIL.
    HRESULT Missing();

    const UnavailableKind& kind_;
};
