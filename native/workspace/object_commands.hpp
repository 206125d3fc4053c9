#pragma once
// The four commands that change one knowledge object, their blocking jobs and the record in
// which an object reaches the page.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "workspace/errors.hpp"
#include "workspace/object_format.hpp"

namespace quorlen::workspace {

// {documentJson, id, title, type: "Knowledge object", warning only when present}.
nlohmann::json object_record_from_knowledge_object(const KnowledgeObject& object);

// The jobs, over a workspace folder that has already been resolved. The title and the
// document are checked first, before the folder is touched.
WorkspaceResult<KnowledgeObject> create_object_in_workspace(const std::filesystem::path& workspace,
                                                            std::string_view title);
WorkspaceResult<void> delete_object_in_workspace(const std::filesystem::path& workspace, const Uuid& object_id);
WorkspaceResult<KnowledgeObject> rename_object_in_workspace(const std::filesystem::path& workspace,
                                                            const Uuid& object_id, std::string_view title);
WorkspaceResult<KnowledgeObject> update_object_document_in_workspace(const std::filesystem::path& workspace,
                                                                     const Uuid& object_id,
                                                                     std::string_view document);

void register_object_commands(app::CommandTable& table);

}  // namespace quorlen::workspace
