// One run of the host tool's steps against a QXDb object: settings, property reads, queries
// printed as tables and statements, each failure in words.
#pragma once

#include <ostream>
#include <string>

#include "tools/command_line.h"
#include "tools/dispatch_client.h"

class Session {
  public:
    Session(DispatchClient client, std::ostream& out) : client_(std::move(client)), out_(out) {}

    // Each throws a ToolFailure (tool_failure.h) when its step cannot be done.
    void Run(const Step& step);
    void SetPassword(const std::string& password);
    // The properties of the table that a run with no action prints.
    void PrintListedProperties();

  private:
    void Set(const std::string& name, const std::string& value);
    void Get(const std::string& name);
    void Open();
    void Execute(const std::string& statement);
    // The failure of a call, in the component's words when it gave some.
    [[noreturn]] void Fail(const std::string& call, HRESULT hr);
    [[noreturn]] void FailByName(const std::string& name, HRESULT hr, bool setting);
    LONG TypeNumber();
    std::string TextOf(const std::string& property);

    DispatchClient client_;
    std::ostream& out_;
};
