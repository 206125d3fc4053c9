/*
 * Ties each Pelta command name to the function that handles it. The names are what callers put in
 * an invocation, as the chunk benchmark does with pelta_write_playback_file_chunk, so changing one
 * here means changing its callers as well.
 */
#include "pelta/commands.hpp"

#include "pelta/local_commands.hpp"
#include "pelta/service_commands.hpp"

namespace quorlen::pelta {

// Call this before the table is moved into a Dispatcher, as the benchmark does. Each handler has
// the same name as its command, which makes a mismatched pair easy to spot when adding a line.
void register_commands(app::CommandTable& table) {
  table.add("pelta_bootstrap", pelta_bootstrap);
  table.add("pelta_inbox", pelta_inbox);
  table.add("pelta_history", pelta_history);
  table.add("pelta_live_ticket", pelta_live_ticket);
  table.add("pelta_search_users", pelta_search_users);
  table.add("pelta_update_storage", pelta_update_storage);
  table.add("pelta_create_delivery", pelta_create_delivery);
  table.add("pelta_acknowledge", pelta_acknowledge);
  table.add("pelta_mark_read", pelta_mark_read);
  table.add("pelta_delete_message", pelta_delete_message);
  table.add("pelta_delete_conversation", pelta_delete_conversation);
  table.add("pelta_confirm_cleanup", pelta_confirm_cleanup);
  table.add("pelta_acknowledge_deletions", pelta_acknowledge_deletions);
  table.add("pelta_acknowledge_conversation_deletions", pelta_acknowledge_conversation_deletions);
  table.add("pelta_prepare_chat_files", pelta_prepare_chat_files);
  table.add("pelta_open_chat_files", pelta_open_chat_files);
  table.add("pelta_write_chat_file_chunk", pelta_write_chat_file_chunk);
  table.add("pelta_prepare_playback_file", pelta_prepare_playback_file);
  table.add("pelta_write_playback_file_chunk", pelta_write_playback_file_chunk);
}

}  // namespace quorlen::pelta
