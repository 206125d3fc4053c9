/*
 * Creates, deletes, renames and updates single knowledge objects on behalf of the page. Each
 * command coroutine reads its arguments, requires a signed-in user, parses the identifiers and
 * hands a closure to run_workspace_job. The closure finds the workspace folder and calls the
 * matching function ending in "_in_workspace", which does the file work. Changes to an existing
 * object take a write lock on its path before reading it and keep the lock until the file is
 * replaced or removed. Except for deletion, the resulting object goes back as a JSON record.
 */
#include "workspace/object_commands.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/args.hpp"
#include "workspace/commit.hpp"
#include "workspace/object_store.hpp"
#include "workspace/object_write_locks.hpp"
#include "workspace/workspace_frame.hpp"
#include "workspace/object_workspace_lookup.hpp"

namespace quorlen::workspace {
namespace {

namespace fs = std::filesystem;

// Scans the workspace listing and moves the first match out of it, which is harmless because the
// listing is local. A failed listing is passed on as its own error, so "not found" means that the
// listing succeeded without this identifier. Callers that write afterwards must already hold the
// object's write lock.
WorkspaceResult<KnowledgeObject> find_listed_object(const fs::path& workspace, const Uuid& object_id) {
  auto listing = list_knowledge_objects(workspace);
  if (!listing) return std::unexpected(std::move(listing).error());
  for (auto& object : listing->objects)
    if (object.id == object_id) return std::move(object);
  return std::unexpected(WorkspaceError::object_not_found(object_id));
}

// Encodes the whole object before touching the file, so an object that cannot be encoded leaves
// the stored one as it was. The path depends on the identifier alone, so a new title does not move
// the file. The result is a copy of what was written.
WorkspaceResult<KnowledgeObject> rewrite_object(const fs::path& workspace, const KnowledgeObject& object) {
  auto bytes = encode_knowledge_object(object);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  if (auto replaced = replace_knowledge_object(workspace, object.id, *bytes); !replaced)
    return std::unexpected(std::move(replaced).error());
  return object;
}

// Replaces the parser's own error with one fixed sentence for the page.
Result<Uuid> parse_object_id(std::string_view text) {
  auto id = parse_uuid(text);
  if (!id) return fail("The object identifier is invalid.");
  return *id;
}

// Resolves the workspace inside the job, after the job's own content checks.
template <class F>
auto in_resolved_workspace(const fs::path& library, const Uuid& workspace_id, F body)
    -> decltype(body(std::declval<const fs::path&>())) {
  auto folder = resolve_workspace_folder(library, workspace_id);
  if (!folder) return std::unexpected(std::move(folder).error());
  // The body runs before this function returns, which lets callers pass closures that capture
  // their locals by reference. The return type follows the body, so the same helper serves
  // deletion, which yields no value, and the jobs that yield an object.
  return body(*folder);
}

asio::awaitable<app::CommandResult> create_object_command(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  // The order of these steps decides which error is reported when several apply: a bad argument
  // first, then a missing sign-in, then a malformed identifier. No file work starts before all
  // have passed.
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(title, args.get<std::string>("title"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto object_job = [workspace_id, title](const fs::path& library) -> WorkspaceResult<KnowledgeObject> {
                               // The title is checked before the folder is looked up, so a bad
                               // title is reported even when the workspace does not exist. The
                               // closure names its return type because its return statements have
                               // different types, which deduction would reject.
                               auto normalized = normalize_object_title(title);
                               if (!normalized) return std::unexpected(std::move(normalized).error());
                               return in_resolved_workspace(library, workspace_id, [&](const fs::path& folder) {
                                 // Normalizes the title a second time; a title that is already
                                 // trimmed and accepted comes out unchanged.
                                 return create_object_in_workspace(folder, *normalized);
                               });
                             };
  auto object_pending = run_workspace_job(context, "The object creation task failed: ", std::move(object_job));
  QUORLEN_CO_TRY(object, co_await std::move(object_pending));
  co_return object_record_from_knowledge_object(object);
}

asio::awaitable<app::CommandResult> delete_object_command(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(object_text, args.get<std::string>("objectId"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(object_id, parse_object_id(object_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto done_job = [workspace_id, object_id](const fs::path& library) {
                                                    // There is no content to check here, so the folder
                                                    // is resolved at once. With a single return
                                                    // statement the closure's result type can be
                                                    // deduced.
                                                    return in_resolved_workspace(
                                                        library, workspace_id, [&](const fs::path& folder) {
                                                          return delete_object_in_workspace(folder, object_id);
                                                        });
                                                  };
  auto done_pending = run_workspace_job(context, "The object deletion task failed: ", std::move(done_job));
  QUORLEN_CO_TRY(done, co_await std::move(done_pending));
  // A deleted object has no record to send, so success carries a null value.
  co_return nullptr;
}

asio::awaitable<app::CommandResult> rename_object_command(const app::CommandContext& context,
                                                          const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(object_text, args.get<std::string>("objectId"));
  QUORLEN_CO_TRY(title, args.get<std::string>("title"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(object_id, parse_object_id(object_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto object_job = [workspace_id, object_id, title](const fs::path& library) -> WorkspaceResult<KnowledgeObject> {
                               // As in creation, the title is judged before the workspace is
                               // resolved, so the title's message wins when both are wrong.
                               auto normalized = normalize_object_title(title);
                               if (!normalized) return std::unexpected(std::move(normalized).error());
                               return in_resolved_workspace(library, workspace_id, [&](const fs::path& folder) {
                                 return rename_object_in_workspace(folder, object_id, *normalized);
                               });
                             };
  auto object_pending = run_workspace_job(context, "The object rename task failed: ", std::move(object_job));
  QUORLEN_CO_TRY(object, co_await std::move(object_pending));
  co_return object_record_from_knowledge_object(object);
}

asio::awaitable<app::CommandResult> update_object_document_command(const app::CommandContext& context,
                                                                   const app::Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(workspace_text, args.get<std::string>("workspaceId"));
  QUORLEN_CO_TRY(object_text, args.get<std::string>("objectId"));
  QUORLEN_CO_TRY(document, args.get<std::string>("documentJson"));
  QUORLEN_CO_TRY(signed_in, require_signed_in(context));
  QUORLEN_CO_TRY(workspace_id, parse_workspace_id(workspace_text));
  QUORLEN_CO_TRY(object_id, parse_object_id(object_text));
  // Named outside the co_await: GCC 12 destroys temporaries inside it twice.
  auto object_job = [workspace_id, object_id, document = std::move(document)](
                                 const fs::path& library) -> WorkspaceResult<KnowledgeObject> {
                               // The text is moved into the closure because it can be long, and it
                               // lives there while the job runs. That keeps the string view passed
                               // to the update function valid. Checking it here reports a bad
                               // document before any lookup or lock.
                               if (auto valid = validate_object_document_json(document); !valid)
                                 return std::unexpected(std::move(valid).error());
                               return in_resolved_workspace(library, workspace_id, [&](const fs::path& folder) {
                                 return update_object_document_in_workspace(folder, object_id, document);
                               });
                             };
  auto object_pending = run_workspace_job(context, "The object update task failed: ", std::move(object_job));
  QUORLEN_CO_TRY(object, co_await std::move(object_pending));
  co_return object_record_from_knowledge_object(object);
}

}  // namespace

// The shared result of the create, rename and update commands. The creation time is stored with
// the object but is not part of this record.
nlohmann::json object_record_from_knowledge_object(const KnowledgeObject& object) {
  nlohmann::json record = {
      {"documentJson", object.document},
      {"id", format_uuid(object.id)},
      {"title", object.title},
      {"type", "Knowledge object"},
  };
  if (object.warning) record["warning"] = *object.warning;
  return record;
}

WorkspaceResult<KnowledgeObject> create_object_in_workspace(const fs::path& workspace, std::string_view title) {
  auto normalized = normalize_object_title(title);
  if (!normalized) return std::unexpected(std::move(normalized).error());
  // A clock failure ends the creation before an identifier is made or a file is written.
  auto created = now_unix_millis();
  if (!created) return std::unexpected(std::move(created).error());
  // The empty document means that the encoder writes a metadata section and no document section.
  // The fields are set by position, so this line must follow the order of the members in
  // KnowledgeObject.
  KnowledgeObject object{new_uuid_v7(), std::move(*normalized), *created, "", std::nullopt};
  auto bytes = encode_knowledge_object(object);
  if (!bytes) return std::unexpected(std::move(bytes).error());
  // No write lock is taken here, unlike in the functions below: the identifier was made a moment
  // ago, so no other request can name this object yet.
  if (auto written = write_new_knowledge_object(workspace, object.id, *bytes); !written)
    return std::unexpected(std::move(written).error());
  return object;
}

// Removes the file only after two looks at it under the lock. The listing shows that the workspace
// contains the object, and a fresh read of the exact path then decodes the file. A file that is
// damaged or sits in the wrong place makes the read fail and is left on disk.
WorkspaceResult<void> delete_object_in_workspace(const fs::path& workspace, const Uuid& object_id) {
  const fs::path path = workspace / knowledge_object_path(object_id);
  const ObjectWriteLock lock(path);
  auto listed = find_listed_object(workspace, object_id);
  if (!listed) return std::unexpected(std::move(listed).error());
  auto again = read_knowledge_object(path);
  if (!again) return std::unexpected(std::move(again).error());
  // Ties the file about to be removed to the requested identifier, not merely to some valid
  // object.
  if (again->id != object_id)
    return std::unexpected(WorkspaceError::invalid_object(path, "The object identifier changed before deletion."));
  if (::unlink(path.c_str()) != 0)
    return std::unexpected(workspace_io_error("delete the knowledge object", path, IoError::from_errno(errno)));
  return {};
}

WorkspaceResult<KnowledgeObject> rename_object_in_workspace(const fs::path& workspace, const Uuid& object_id,
                                                            std::string_view title) {
  auto normalized = normalize_object_title(title);
  if (!normalized) return std::unexpected(std::move(normalized).error());
  // Taken before the object is read, so read, change and write form one step for everyone who
  // locks this path. With a later lock, a rename and a document update could both start from the
  // same old object, and the second write would undo the first.
  const ObjectWriteLock lock(workspace / knowledge_object_path(object_id));
  auto object = find_listed_object(workspace, object_id);
  // Hands the lookup's error on unchanged, since both functions return the same type.
  if (!object) return object;
  // Only the title changes; the other fields are written back as the listing gave them.
  object->title = std::move(*normalized);
  return rewrite_object(workspace, *object);
}

WorkspaceResult<KnowledgeObject> update_object_document_in_workspace(const fs::path& workspace,
                                                                     const Uuid& object_id,
                                                                     std::string_view document) {
  // The document rule was applied before the workspace was resolved; the writer applies it
  // again before anything is stored.
  const ObjectWriteLock lock(workspace / knowledge_object_path(object_id));
  // Read under the lock for the same reason as in renaming: the title written back must be the
  // current one.
  auto object = find_listed_object(workspace, object_id);
  if (!object) return object;
  object->document = std::string(document);
  return rewrite_object(workspace, *object);
}

// The handlers have internal linkage, so this table is how the rest of the program reaches them.
// Each name must match the command the page sends.
void register_object_commands(app::CommandTable& table) {
  table.add("create_object", &create_object_command);
  table.add("delete_object", &delete_object_command);
  table.add("rename_object", &rename_object_command);
  table.add("update_object_document", &update_object_document_command);
}

}  // namespace quorlen::workspace
