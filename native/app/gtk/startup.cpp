#include "app/gtk/startup.hpp"

#include <cstdio>
#include <iostream>

#include "app/assets/embedded_assets.hpp"
#include "app/build_config.hpp"
#include "app/context/context_thread.hpp"
#include "audio_output/audio_outputs.hpp"
#include "audio_output/pulse_server.hpp"
#include "auth/auth_client.hpp"

namespace quorlen::shell {

namespace {

constexpr int kFatalExit = 101;

int fatal(const std::string& message) {
  std::cerr << message << std::endl;
  return kFatalExit;
}

}  // namespace

int process_main(const TestHooks* hooks) {
  std::string service_base(app::build_config::kServiceBase);
  std::string extra_ca_file(app::build_config::kExtraCaFile);
  if (hooks != nullptr && hooks->service_base) service_base = *hooks->service_base;
  if (hooks != nullptr && hooks->extra_ca_file) extra_ca_file = *hooks->extra_ca_file;
  auto client = auth::AuthClient::build({service_base, extra_ca_file});
  if (!client)
    return fatal("failed to initialize secure authentication: \"" + client.error() + "\"");

  app::Runtime runtime;
  const app::AppHandle handle = app::AppHandle::from_environment();
  app::AppHandle command_handle = handle;
  media_stream::StreamServer streams(runtime.workers());
  // The calls' media sockets share the player's loopback listener.
  calls::MediaSockets media_sockets(streams);
  calls::Calls calls(media_sockets);
  // Connects to the audio server at the page's first speaker command, not before.
  audio_output::AudioOutputs speakers(audio_output::connect_pulse,
                                      audio_output::this_process_tree());

  app::Dispatcher dispatcher(app::build_command_table(),
                             app::Services{client->get(), &command_handle, &runtime, &calls, &speakers});

  auto context = app::context::build_context_on_thread(app::assets::embedded_assets());
  if (!context) return fatal(context.error());

  auto shell =
      Shell::build(ShellServices{dispatcher, runtime, *context, handle, streams, calls}, hooks);
  if (!shell) return fatal("failed to run the Quorlen client: " + shell.error());

  auto code = (*shell)->run();
  // No call outlives the window: every pipeline stops and every capture socket closes
  // before the process ends.
  calls.stop();
  // The player's connections end with the client, not with the process's last breath.
  streams.stop();
  if (!code) return fatal("Failed to setup app: " + code.error());
  // The end of the loop ends the process: commands commit their own work, and nothing
  // else is waited for (a command still in flight would otherwise hold the exit).
  std::fflush(nullptr);
  std::_Exit(*code);
}

}  // namespace quorlen::shell
