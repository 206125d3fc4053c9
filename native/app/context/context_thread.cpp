/*
 * Runs the context build on a dedicated thread with a chosen stack size and passes the result back
 * through a Job on the caller's stack. The thread body fills in either the context or a failure
 * text, and the caller joins the thread before reading them or letting the job go out of scope.
 */
#include "app/context/context_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace quorlen::app::context {

namespace {

struct Job {
  const assets::AssetTableData* embedded;
  std::optional<AppContext> context;
  std::optional<std::string> panic;
};

// context_thread_body: runs only on the context thread.
void* context_thread_body(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception leaving a thread's start function would end the process through std::terminate,
  // so its text is carried back instead.
  try {
    job->context.emplace(build_app_context(*job->embedded));
  } catch (const std::exception& e) {
    job->panic = e.what();
  } catch (...) {
    job->panic = "unknown failure";
  }
  return nullptr;
}

std::string os_error(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Result<AppContext> build_context_on_thread(const assets::AssetTableData& embedded) {
  Job job{.embedded = &embedded, .context = std::nullopt, .panic = std::nullopt};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0)
    return fail("unable to create thread with 8MiB stack: " + os_error(rc));
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_body, &job);
  pthread_attr_destroy(&attr);
  // A refused stack size and a failed thread start both arrive here, once the attributes are
  // destroyed.
  if (rc != 0) return fail("unable to create thread with 8MiB stack: " + os_error(rc));
  pthread_setname_np(thread, kContextThreadName);
  pthread_join(thread, nullptr);
  if (job.panic || !job.context) {
    std::fprintf(stderr, "creating the generated application context panicked: %s\n",
                 job.panic.value_or("no context").c_str());
    // _Exit runs no destructors or exit handlers, so the message is flushed by hand first.
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace quorlen::app::context
