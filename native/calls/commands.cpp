#include "calls/commands.hpp"

#include "calls/calls.hpp"
#include "calls/rtc_arguments.hpp"

namespace quorlen::calls {

using app::CommandContext;
using app::CommandResult;
using app::Payload;
using nlohmann::json;

namespace {

const json& json_of(const Payload& payload) {
  static const json kNone = json::object();
  const auto* object = std::get_if<json>(&payload);
  return object ? *object : kNone;
}

json description_json(const Description& d) {
  if (d.type == "rollback") return {{"type", "rollback"}, {"sdp", ""}};
  return {{"type", d.type}, {"sdp", d.sdp}};
}

CommandResult from(Result<void> done) {
  if (!done) return std::unexpected(done.error());
  return json(nullptr);
}

CommandResult from(Result<Description> done) {
  if (!done) return std::unexpected(done.error());
  return description_json(*done);
}

using Task = std::move_only_function<CommandResult(Connections&)>;

Task refuse(std::string sentence) {
  return [sentence = std::move(sentence)](Connections&) -> CommandResult {
    return std::unexpected(sentence);
  };
}

// `act` on the connection the arguments name, or the sentence for a bad id.
template <class Act>
Task on_connection(const RtcArguments& args, Act act) {
  auto id = args.text("connection");
  if (!id) return refuse(id.error());
  return [id = std::move(*id), act = std::move(act)](Connections& all) mutable -> CommandResult {
    auto connection = all.find(id);
    if (!connection) return std::unexpected(connection.error());
    return act(**connection);
  };
}

// Arguments are read on the command's worker; the task runs on the calls' owner thread.
// (No temporary lives across the co_await: GCC 12 destroys such temporaries twice.)
asio::awaitable<CommandResult> run_task(const CommandContext& context, Task task) {
  auto pending = context.calls().run(std::move(task));
  co_return co_await std::move(pending);
}

Task open_task(const RtcArguments& args) {
  auto configuration = args.configuration("configuration");
  if (!configuration) return refuse(configuration.error());
  return [configuration = std::move(*configuration)](Connections& all) mutable -> CommandResult {
    auto id = all.open(std::move(configuration));
    if (!id) return std::unexpected(id.error());
    return json{{"connection", *id}};
  };
}

Task close_task(const RtcArguments& args) {
  auto id = args.text("connection");
  if (!id) return refuse(id.error());
  return [id = std::move(*id)](Connections& all) -> CommandResult {
    all.close(id);  // a second close finds nothing to end, as the page's close()
    return json(nullptr);
  };
}

Task set_configuration_task(const RtcArguments& args) {
  auto configuration = args.configuration("configuration");
  if (!configuration) return refuse(configuration.error());
  return on_connection(args, [c = std::move(*configuration)](Connection& connection) mutable {
    return from(connection.set_configuration(std::move(c)));
  });
}

Task restart_ice_task(const RtcArguments& args) {
  return on_connection(args, [](Connection& connection) -> CommandResult {
    connection.restart_ice();
    return json(nullptr);
  });
}

Task add_track_task(const RtcArguments& args) {
  auto kind = args.kind("kind");
  if (!kind) return refuse(kind.error());
  auto stream = args.text("stream");
  if (!stream) return refuse(stream.error());
  auto direction = args.direction("direction");
  if (!direction) return refuse(direction.error());
  return on_connection(args,
                       [kind = *kind, stream = std::move(*stream),
                        direction = *direction](Connection& connection) -> CommandResult {
                         auto added = connection.add_track(kind, stream, direction);
                         if (!added) return std::unexpected(added.error());
                         return *added;
                       });
}

Task remove_track_task(const RtcArguments& args) {
  auto sender = args.text("sender");
  if (!sender) return refuse(sender.error());
  return on_connection(args, [sender = std::move(*sender)](Connection& connection) {
    return from(connection.remove_track(sender));
  });
}

Task set_sender_active_task(const RtcArguments& args) {
  auto sender = args.text("sender");
  if (!sender) return refuse(sender.error());
  auto active = args.flag("active");
  if (!active) return refuse(active.error());
  return on_connection(args,
                       [sender = std::move(*sender), active = *active](Connection& connection) {
                         return from(connection.set_sender_active(sender, active));
                       });
}

Task set_parameters_task(const RtcArguments& args) {
  auto sender = args.text("sender");
  if (!sender) return refuse(sender.error());
  auto parameters = args.parameters("parameters");
  if (!parameters) return refuse(parameters.error());
  return on_connection(
      args, [sender = std::move(*sender), parameters = *parameters](Connection& connection) {
        return from(connection.set_parameters(sender, parameters));
      });
}

Task create_offer_task(const RtcArguments& args) {
  return on_connection(args,
                       [](Connection& connection) { return from(connection.create_offer()); });
}

Task create_answer_task(const RtcArguments& args) {
  return on_connection(args,
                       [](Connection& connection) { return from(connection.create_answer()); });
}

Task set_local_description_task(const RtcArguments& args) {
  auto description = args.description("description", false);
  if (!description) return refuse(description.error());
  return on_connection(args, [d = std::move(*description)](Connection& connection) {
    return from(connection.set_local_description(d));
  });
}

Task set_remote_description_task(const RtcArguments& args) {
  auto description = args.description("description", true);
  if (!description) return refuse(description.error());
  return on_connection(args, [d = std::move(**description)](Connection& connection) {
    return from(connection.set_remote_description(d));
  });
}

Task add_ice_candidate_task(const RtcArguments& args) {
  auto candidate = args.candidate("candidate");
  if (!candidate) return refuse(candidate.error());
  return on_connection(args, [c = std::move(*candidate)](Connection& connection) {
    return from(connection.add_ice_candidate(c));
  });
}

Task state_task(const RtcArguments& args) {
  return on_connection(args,
                       [](Connection& connection) -> CommandResult { return connection.state(); });
}

template <Task (*Make)(const RtcArguments&)>
asio::awaitable<CommandResult> command(const CommandContext& context, const Payload& payload) {
  Task task = Make(RtcArguments(context.command(), json_of(payload)));
  auto pending = run_task(context, std::move(task));
  co_return co_await std::move(pending);
}

}  // namespace

void register_commands(app::CommandTable& table) {
  table.add("voice_rtc_open", &command<&open_task>);
  table.add("voice_rtc_close", &command<&close_task>);
  table.add("voice_rtc_set_configuration", &command<&set_configuration_task>);
  table.add("voice_rtc_restart_ice", &command<&restart_ice_task>);
  table.add("voice_rtc_add_track", &command<&add_track_task>);
  table.add("voice_rtc_remove_track", &command<&remove_track_task>);
  table.add("voice_rtc_set_sender_active", &command<&set_sender_active_task>);
  table.add("voice_rtc_set_parameters", &command<&set_parameters_task>);
  table.add("voice_rtc_create_offer", &command<&create_offer_task>);
  table.add("voice_rtc_create_answer", &command<&create_answer_task>);
  table.add("voice_rtc_set_local_description", &command<&set_local_description_task>);
  table.add("voice_rtc_set_remote_description", &command<&set_remote_description_task>);
  table.add("voice_rtc_add_ice_candidate", &command<&add_ice_candidate_task>);
  table.add("voice_rtc_state", &command<&state_task>);
}

}  // namespace quorlen::calls
