#pragma once
// The frame shared by the fourteen workspace commands: after the shell has decoded the
// arguments, the signed-in check; then the command's own argument checks; then the library
// folder, found in the command's own task; then exactly one job on the blocking pool, whose
// failure to complete reads "<the command's failure text><the runtime's description>" and
// whose WorkspaceError reads as its display text.
//
//   QUORLEN_CO_TRY(id_text, args.get<std::string>("workspaceId"));
//   if (auto s = require_signed_in(context); !s) co_return std::unexpected(s.error());
//   QUORLEN_CO_TRY(id, parse_workspace_id(id_text));
//   auto job = [id](const fs::path& library) { return do_it(library, id); };
//   auto pending = run_workspace_job(context, "The ... task failed: ", std::move(job));
//   QUORLEN_CO_TRY(value, co_await std::move(pending));
//
// Keep the job and the awaitable out of the co_await expression itself: GCC 12 destroys a
// temporary with a non-trivial destructor (a lambda holding a string or a path) twice when
// it is created inside a co_await expression.
#include <asio.hpp>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/command_context.hpp"
#include "app/result.hpp"
#include "auth/auth_client.hpp"
#include "workspace/errors.hpp"
#include "workspace/library.hpp"
#include "workspace/uuid.hpp"

namespace quorlen::workspace {

inline constexpr std::string_view kAuthenticationRequired = "Authentication is required.";

// The flag is read once, without changing it.
inline Result<std::monostate> require_signed_in(const app::CommandContext& context) {
  if (!context.client().signed_in()) return fail(std::string(kAuthenticationRequired));
  return std::monostate{};
}

inline Result<Uuid> parse_workspace_id(std::string_view text) {
  auto id = parse_uuid(text);
  if (!id) return fail("The workspace identifier is invalid.");
  return *id;
}

template <class F>
using JobValue = typename std::invoke_result_t<F&, const std::filesystem::path&>::value_type;

// A job without a value answers std::monostate, so that QUORLEN_CO_TRY can bind it.
template <class F>
using FrameValue = std::conditional_t<std::is_void_v<JobValue<F>>, std::monostate, JobValue<F>>;

// Finds the library folder in this task, runs job(library) on the blocking pool and turns its
// outcome into the command's value or sentence.
template <class F>
asio::awaitable<Result<FrameValue<F>>> run_workspace_job(const app::CommandContext& context,
                                                       std::string_view failure_text, F job) {
  auto library = workspace_library_root(context.app());
  if (!library) co_return std::unexpected(std::move(library).error());
  // The task and its awaitable are built outside the co_await expression: GCC 12 destroys
  // temporaries with non-trivial destructors inside a co_await expression twice.
  auto task = [job = std::move(job), library = std::move(*library)]() mutable { return job(library); };
  auto pending = context.blocking(std::move(task));
  auto completed = co_await std::move(pending);
  if (!completed) co_return std::unexpected(std::string(failure_text) + completed.error());
  auto& outcome = *completed;
  if (!outcome) co_return std::unexpected(outcome.error().display());
  if constexpr (std::is_void_v<JobValue<F>>) {
    co_return std::monostate{};
  } else {
    co_return std::move(*outcome);
  }
}

}  // namespace quorlen::workspace
