/*
 * Offers the output list and the routing of sound as two commands. Each handler runs its
 * AudioOutputs call as a blocking job, since that call waits for the audio server. Results come
 * back in two layers: the outer error means the job itself failed, the inner one is an
 * AudioFailure that sentence() turns into text.
 */
#include "audio_output/commands.hpp"

#include "app/args.hpp"
#include "audio_output/audio_outputs.hpp"

namespace quorlen::audio_output {

using app::CommandContext;
using app::CommandResult;
using app::Payload;
using nlohmann::json;

namespace {

std::string sentence(AudioFailure failure) {
  return failure == AudioFailure::no_server ? kNoOutputRouting : kOutputNotSwitched;
}

asio::awaitable<CommandResult> list_command(const CommandContext& context, const Payload&) {
  AudioOutputs* outputs = context.audio_outputs();
  if (outputs == nullptr) co_return std::unexpected(std::string(kNoOutputRouting));
  auto list = [outputs] { return outputs->list(); };
  auto job = co_await context.blocking(std::move(list));
  if (!job) co_return std::unexpected(job.error());
  if (!*job) co_return std::unexpected(sentence(job->error()));
  json answer = json::array();
  // The id is the sink's name, which is what route() looks up.
  for (const auto& sink : **job) answer.push_back({{"id", sink.name}, {"label", sink.label}});
  co_return answer;
}

asio::awaitable<CommandResult> route_command(const CommandContext& context,
                                             const Payload& payload) {
  const app::Args args(context, payload);
  QUORLEN_CO_TRY(id, args.get<std::string>("id"));
  AudioOutputs* outputs = context.audio_outputs();
  if (outputs == nullptr) co_return std::unexpected(std::string(kNoOutputRouting));
  // Named before it is awaited, because GCC 12 can destroy the captured string twice if the lambda
  // sits inside the co_await expression.
  auto route = [outputs, id = std::move(id)] { return outputs->route(id); };
  auto job = co_await context.blocking(std::move(route));
  if (!job) co_return std::unexpected(job.error());
  if (!*job) co_return std::unexpected(sentence(job->error()));
  co_return json{{"id", **job}};
}

}  // namespace

void register_commands(app::CommandTable& table) {
  table.add("audio_output_list", &list_command);
  table.add("audio_output_route", &route_command);
}

}  // namespace quorlen::audio_output
