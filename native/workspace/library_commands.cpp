/*
 * Answers the commands that list, open, create and delete workspaces. Each one checks that the
 * user is signed in, passes its disk work to run_workspace_job as a job that receives the library
 * folder, and turns the outcome into the reply. The order of the checks decides which error the
 * page sees when several apply.
 */
#include "workspace/library_commands.hpp"

#include "app/args.hpp"
#include "workspace/lifecycle.hpp"
#include "workspace/listing.hpp"
#include "workspace/scan.hpp"
#include "workspace/workspace_frame.hpp"

namespace quorlen::workspace {

namespace fs = std::filesystem;

// Each job and its awaitable are named before the co_await (see workspace_frame.hpp).

asio::awaitable<app::CommandResult> list_workspaces(const app::CommandContext& context, const app::Payload&) {
  // Comes before the job is made, so a signed-out user causes no scan.
  if (auto signed_in = require_signed_in(context); !signed_in) co_return std::unexpected(signed_in.error());
  auto job = [](const fs::path& library) { return scan_workspace_library(library); };
  auto pending = run_workspace_job(context, "The workspace library scan failed: ", std::move(job));
  QUORLEN_CO_TRY(scan, co_await std::move(pending));
  co_return workspace_list(scan);
}

asio::awaitable<app::CommandResult> open_workspace(const app::CommandContext& context, const app::Payload& payload) {
  const app::Args args(context, payload);
  // An argument that cannot be read is reported before the sign-in check, but a malformed
  // identifier only after it.
  QUORLEN_CO_TRY(id_text, args.get<std::string>("workspaceId"));
  if (auto signed_in = require_signed_in(context); !signed_in) co_return std::unexpected(signed_in.error());
  QUORLEN_CO_TRY(id, parse_workspace_id(id_text));
  // The identifier is captured by value, so the job does not refer to this coroutine's locals.
  auto job = [id](const fs::path& library) { return open_workspace_on_disk(library, id); };
  auto pending = run_workspace_job(context, "The workspace loading task failed: ", std::move(job));
  QUORLEN_CO_TRY(opened, co_await std::move(pending));
  co_return open_workspace_result(opened);
}

asio::awaitable<app::CommandResult> create_workspace(const app::CommandContext& context, const app::Payload& payload) {
  const app::Args args(context, payload);
  // Only the presence and type of the name matter here; its content is left to
  // create_workspace_on_disk.
  QUORLEN_CO_TRY(name, args.get<std::string>("name"));
  if (auto signed_in = require_signed_in(context); !signed_in) co_return std::unexpected(signed_in.error());
  // The name is examined inside the job, after the library folder has been found.
  auto job = [name = std::move(name)](const fs::path& library) { return create_workspace_on_disk(library, name); };
  auto pending = run_workspace_job(context, "The workspace creation task failed: ", std::move(job));
  QUORLEN_CO_TRY(created, co_await std::move(pending));
  co_return workspace_entry(created);
}

asio::awaitable<app::CommandResult> delete_workspace(const app::CommandContext& context, const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(id_text, args.get<std::string>("workspaceId"));
  if (auto signed_in = require_signed_in(context); !signed_in) co_return std::unexpected(signed_in.error());
  // Parsed before the job exists, so a malformed identifier never reaches the disk.
  QUORLEN_CO_TRY(id, parse_workspace_id(id_text));
  auto job = [id](const fs::path& library) { return delete_workspace_on_disk(library, id); };
  auto pending = run_workspace_job(context, "The workspace deletion task failed: ", std::move(job));
  // Awaited into a plain variable because a successful deletion carries no value to bind.
  auto deleted = co_await std::move(pending);
  if (!deleted) co_return std::unexpected(std::move(deleted).error());
  co_return nullptr;
}

}  // namespace quorlen::workspace
