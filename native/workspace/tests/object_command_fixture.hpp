#pragma once
// Runs workspace commands through the real dispatcher against a scratch Documents folder,
// signed in, the way the page reaches them.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/answer.hpp"
#include "app/dispatcher.hpp"
#include "auth/auth_client.hpp"
#include "workspace/commands.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/scan.hpp"
#include "workspace/tests/test_support.hpp"

namespace quorlen::workspace::testing {

class CommandFixture : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    auto client = auth::AuthClient::build({"https://127.0.0.1:9", ""});
    ASSERT_TRUE(client.has_value()) << client.error();
    client_ = std::move(*client);
    client_->set_signed_in(true);
    app_ = std::make_unique<app::AppHandle>(root_ / "Documents", root_ / "cache");
    fs::create_directories(root_ / "Documents");
    // Only this library's commands, so the tests do not wait on the other subsystems.
    app::CommandTable table;
    register_commands(table);
    dispatcher_ = std::make_unique<app::Dispatcher>(std::move(table),
                                                    app::Services{client_.get(), app_.get(), &runtime_});
  }
  void TearDown() override {
    dispatcher_.reset();
    ScratchDir::TearDown();
  }

  app::CommandResult call(std::string name, app::Payload payload) {
    std::promise<app::CommandResult> done;
    auto answer = done.get_future();
    dispatcher_->dispatch_or_reject(app::Invocation{std::move(name), std::move(payload)},
                                    [&done](app::CommandResult r) { done.set_value(std::move(r)); });
    return answer.get();
  }
  // The value as the page receives it: through the answer's text.
  nlohmann::json ok(std::string name, nlohmann::json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error());
    return r ? nlohmann::json::parse(app::answer_text(r)).at("ok") : nlohmann::json();
  }
  std::string error(std::string name, app::Payload payload) {
    auto r = call(name, std::move(payload));
    EXPECT_FALSE(r.has_value()) << name << " answered " << (r ? r->dump() : "");
    return r ? std::string() : r.error();
  }

  // A new workspace made by the library's own creation job; answers its folder.
  fs::path make_workspace(const std::string& name, std::string* id = nullptr) {
    auto summary = create_workspace_on_disk(root_ / "Documents" / "Quorlen", name);
    EXPECT_TRUE(summary.has_value()) << (summary ? "" : summary.error().display());
    if (!summary) return {};
    if (id) *id = format_uuid(summary->id);
    return summary->path;
  }

  app::Runtime runtime_{2, 4};
  std::unique_ptr<auth::AuthClient> client_;
  std::unique_ptr<app::AppHandle> app_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace quorlen::workspace::testing
