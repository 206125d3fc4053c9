#include "auth/curl_client.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/memory_return.hpp"
#include "app/wipe.hpp"

namespace quorlen::auth {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using Certificate = std::unique_ptr<X509, X509Deleter>;

// A header list whose strings are wiped before they go back to the allocator: it carries
// the bearer token, and curl_slist_append keeps its own copy of each line.
struct HeaderList {
  curl_slist* head = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* node = head; node != nullptr; node = node->next)
      if (node->data != nullptr) app::wipe_memory(node->data, std::strlen(node->data));
    curl_slist_free_all(head);
  }
  bool append(const std::string& line) {
    curl_slist* next = curl_slist_append(head, line.c_str());
    if (next == nullptr) return false;
    head = next;
    return true;
  }
};

bool has_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// HTTP carries visible ASCII, blanks and any byte from 0x80 up in a field value; the other
// control bytes (CR, LF and NUL above all: header injection) cannot be sent.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

// A field name is an HTTP token.
bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') ||
                         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

bool is_blank(std::string_view value) {
  return value.find_first_not_of(" \t") == std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Requests wait for their turn per origin: scheme, host and port, as written in the address.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return lower(url);
  const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
  return lower(url.substr(0, authority_end));
}

std::once_flag g_curl_init;
CURLcode g_curl_init_code = CURLE_FAILED_INIT;

}  // namespace

// A reply body from this size on leaves enough freed memory behind to be worth handing back.
constexpr std::size_t kLargeReply = std::size_t{1} << 20;

using Completion = std::move_only_function<void(Result<HttpReply>)>;

struct Transfer {
  EasyHandle easy;
  HttpRequest request;
  std::string url;
  std::string origin;
  // The whole request, its wait for a turn included, ends by then.
  std::chrono::steady_clock::time_point deadline;
  HeaderList headers;
  HttpReply reply;
  char error[CURL_ERROR_SIZE] = {};
  Completion complete;
  // How far the body has been handed to curl.
  std::size_t body_sent = 0;
  // Times curl was about to put the request on a connection; more than one is a resend.
  int sends = 0;
  // The status of the head being read, and whether a final (non-1xx) head has ended.
  long head_status = 0;
  bool head_done = false;

  ~Transfer() {
    // Header values (the bearer token among them) and, where asked, the body are secrets.
    for (auto& [name, value] : request.headers) app::wipe_bytes(value);
    if (request.wipe_body) app::wipe_bytes(request.body);
  }
};

class CurlHttpClient::Impl {
 public:
  explicit Impl(CurlClientSettings settings)
      : settings_(std::move(settings)), work_(asio::make_work_guard(io_)), timer_(io_),
        sweep_(io_) {}

  ~Impl() { shutdown(std::chrono::milliseconds(0)); }

  Result<void> init() {
    std::call_once(g_curl_init, [] { g_curl_init_code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (g_curl_init_code != CURLE_OK) return fail("curl could not be initialised");
    if (!settings_.extra_ca_file.empty() && std::filesystem::exists(settings_.extra_ca_file)) {
      FILE* file = std::fopen(settings_.extra_ca_file.c_str(), "r");
      if (file == nullptr) return fail("the extra certificate authority cannot be read");
      while (X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr))
        extra_cas_.emplace_back(cert);
      std::fclose(file);
      ERR_clear_error();
      if (extra_cas_.empty()) return fail("the extra certificate authority holds no certificate");
    }
    multi_.reset(curl_multi_init());
    if (!multi_) return fail("curl multi handle could not be created");
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
    curl_multi_setopt(multi_.get(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
    curl_multi_setopt(multi_.get(), CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                      settings_.max_host_connections);
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS,
                      settings_.max_total_connections);
    try {
      thread_ = std::thread([this] { io_.run(); });
    } catch (const std::system_error&) {
      return fail("the client thread could not start");
    }
    return {};
  }

  void start(HttpRequest request, Completion complete) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->complete = std::move(complete);
    if (auto checked = check(transfer->request); !checked) {
      auto done = std::move(transfer->complete);
      transfer.reset();
      done(fail(checked.error()));
      return;
    }
    transfer->origin = origin_of(transfer->request.url);
    transfer->deadline = std::chrono::steady_clock::now() + timeout_of(transfer->request);
    {
      std::lock_guard lock(mutex_);
      if (closing_) {
        auto done = std::move(transfer->complete);
        transfer.reset();
        done(fail("the HTTP client is shut down"));
        return;
      }
      ++active_;
    }
    asio::post(io_, [this, t = transfer.release()] { enqueue(t); });
  }

  ClientLoad load() {
    {
      std::lock_guard lock(mutex_);
      if (closing_) return {};
    }
    std::promise<ClientLoad> counted;
    auto answer = counted.get_future();
    asio::post(io_, [this, &counted] {
      ClientLoad now;
      for (const auto& [origin, queue] : origins_) {
        now.waiting += queue.waiting.size();
        now.in_curl += queue.admitted;
      }
      counted.set_value(now);
    });
    return answer.get();
  }

  void shutdown(std::chrono::milliseconds grace) {
    {
      std::unique_lock lock(mutex_);
      if (closing_ && !thread_.joinable()) return;
      closing_ = true;
      idle_.wait_for(lock, grace, [this] { return active_ == 0; });
    }
    if (thread_.joinable()) {
      asio::post(io_, [this] {
        abort_all();
        release_sockets();
        work_.reset();
        timer_.cancel();
        sweep_.cancel();
      });
      thread_.join();
    }
    // Transfers posted but never added (the loop ended first) are settled here.
    io_.restart();
    io_.poll();
    abort_all();
    multi_.reset();
    release_sockets();
  }

 private:
  struct Socket {
    Socket(asio::io_context& io, curl_socket_t fd) : descriptor(io, fd), fd(fd) {}
    // curl owns and closes its sockets; the descriptor only ever watches them.
    ~Socket() { descriptor.release(); }
    asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    int wanted = 0;
    bool reading = false;
    bool writing = false;
    bool closed = false;
  };

  std::chrono::milliseconds timeout_of(const HttpRequest& r) const {
    return r.timeout.count() > 0 ? std::min(r.timeout, settings_.overall_timeout)
                                 : settings_.overall_timeout;
  }

  // What can be refused before the request waits for its turn.
  static Result<void> check(const HttpRequest& r) {
    for (const auto& [name, value] : r.headers)
      if (!is_header_name(name) || !is_header_value(value))
        return fail("a header is not a valid header value");
    if (has_line_break(r.url)) return fail("the address does not parse");
    return {};
  }

  // Made only when the request's turn comes: an easy handle holds curl's receive buffer
  // from the start, so thousands of waiting requests would otherwise hold tens of MiB.
  Result<void> prepare(Transfer& t) {
    HttpRequest& r = t.request;
    if (auto checked = check(r); !checked) return checked;
    t.easy.reset(curl_easy_init());
    if (!t.easy) return fail("curl easy handle could not be created");
    CURL* e = t.easy.get();
    const char* schemes = settings_.https_only ? "https" : "http,https";
    // What is left of the request's time after its wait for a turn.
    const auto timeout = std::max(std::chrono::milliseconds(1),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(
                                      t.deadline - std::chrono::steady_clock::now()));
    t.url = r.url;
    bool ok = curl_easy_setopt(e, CURLOPT_URL, t.url.c_str()) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, schemes) == CURLE_OK &&
              curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, schemes) == CURLE_OK;
    if (!ok) return fail("the address does not parse");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // Every request is sent at most once. curl puts a request again on a fresh connection
    // when a reused one closes before any reply; the service may already have acted on the
    // first copy, so a second attempt ends the transfer instead.
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Impl::on_before_send);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
    if (!extra_cas_.empty()) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Impl::on_ssl_context);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extra_cas_);
    }

    bool has_content_type = false;
    for (const auto& [name, value] : r.headers) {
      if (lower(name) == "content-type") has_content_type = true;
      // curl leaves out a header written "Name:" with nothing after it; "Name;" is its
      // spelling of a header sent with an empty value.
      std::string line = is_blank(value) ? name + ";" : name + ": " + value;
      const bool appended = t.headers.append(line);
      app::wipe_bytes(line);
      if (!appended) return fail("the header list could not be built");
    }
    if (r.has_body) {
      // curl would otherwise add a form content type and, for larger bodies, wait for a
      // 100-continue; the program sends neither.
      if (!has_content_type && !t.headers.append("Content-Type:"))
        return fail("the header list could not be built");
      if (!t.headers.append("Expect:")) return fail("the header list could not be built");
    } else if (r.method != Method::get && !t.headers.append("Content-Length: 0")) {
      return fail("the header list could not be built");
    }
    if (t.headers.head != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.head);

    switch (r.method) {
      case Method::get:
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        break;
      case Method::post:
        if (!r.has_body) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "POST");
        break;
      default:
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method_name(r.method));
        break;
    }
    if (r.has_body) {
      // The body is read through a callback whose seek refuses to rewind: a body curl would
      // have to send again fails the transfer instead.
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::on_read_body);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Impl::on_seek_body);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
    }
    return {};
  }

  // --- on the client's thread from here on ---

  // Each origin has at most max_origin_transfers requests inside curl; the rest wait here
  // in order, without a handle, and their timeouts start when they are handed over (as in
  // curl's own queue). The cap is per origin, so a host that never answers does not hold
  // back requests to another.
  struct OriginQueue {
    std::size_t admitted = 0;
    std::deque<Transfer*> waiting;
  };

  void enqueue(Transfer* t) {
    if (!multi_) {
      settle(std::unique_ptr<Transfer>(t), CURLE_FAILED_INIT);
      return;
    }
    const std::string origin = t->origin;
    origins_[origin].waiting.push_back(t);
    admit(origin);
    if (!origins_.empty()) sweep_later();
  }

  // Waiting requests whose time ran out end as timed out, while they wait: a host that
  // never answers would otherwise hold each of them for its whole time once more after
  // its turn came.
  void sweep_later() {
    if (sweeping_) return;
    sweeping_ = true;
    sweep_.expires_after(std::chrono::milliseconds(100));
    sweep_.async_wait([this](const asio::error_code& ec) {
      sweeping_ = false;
      if (ec) return;
      const auto now = std::chrono::steady_clock::now();
      bool waiting = false;
      for (auto& [origin, queue] : origins_) {
        std::erase_if(queue.waiting, [&](Transfer* t) {
          if (t->deadline > now) return false;
          settle(std::unique_ptr<Transfer>(t), CURLE_OPERATION_TIMEDOUT);
          return true;
        });
        waiting = waiting || !queue.waiting.empty();
      }
      std::erase_if(origins_, [](const auto& entry) {
        return entry.second.admitted == 0 && entry.second.waiting.empty();
      });
      if (waiting) sweep_later();
    });
  }

  void admit(const std::string& origin) {
    auto found = origins_.find(origin);
    if (found == origins_.end()) return;
    OriginQueue& queue = found->second;
    const auto cap = static_cast<std::size_t>(std::max(1L, settings_.max_origin_transfers));
    while (queue.admitted < cap && !queue.waiting.empty()) {
      std::unique_ptr<Transfer> t(queue.waiting.front());
      queue.waiting.pop_front();
      if (t->deadline <= std::chrono::steady_clock::now()) {
        settle(std::move(t), CURLE_OPERATION_TIMEDOUT);
        continue;
      }
      if (auto prepared = prepare(*t); !prepared) {
        settle_failure(std::move(t), prepared.error());
        continue;
      }
      if (curl_multi_add_handle(multi_.get(), t->easy.get()) != CURLM_OK) {
        settle(std::move(t), CURLE_FAILED_INIT);
        continue;
      }
      ++queue.admitted;
      running_.insert(t.release());
    }
    if (queue.admitted == 0 && queue.waiting.empty()) origins_.erase(found);
  }

  // A transfer left curl: its origin's next request may go in.
  void handed_back(const std::string& origin) {
    auto found = origins_.find(origin);
    if (found == origins_.end()) return;
    if (found->second.admitted > 0) --found->second.admitted;
    admit(origin);
  }

  void release_sockets() {
    for (auto& [fd, s] : sockets_) {
      s->closed = true;
      s->descriptor.release();
    }
    sockets_.clear();
  }

  void abort_all() {
    auto running = std::move(running_);
    running_.clear();
    auto origins = std::move(origins_);
    origins_.clear();
    for (Transfer* t : running) {
      if (multi_) curl_multi_remove_handle(multi_.get(), t->easy.get());
      settle(std::unique_ptr<Transfer>(t), CURLE_ABORTED_BY_CALLBACK, true);
    }
    for (auto& [origin, queue] : origins)
      for (Transfer* t : queue.waiting)
        settle(std::unique_ptr<Transfer>(t), CURLE_ABORTED_BY_CALLBACK, true);
  }

  // `shut_down`: the client ends the transfer itself, which is never a reply.
  void settle(std::unique_ptr<Transfer> t, CURLcode code, bool shut_down = false) {
    Result<HttpReply> result = fail("transfer failed");
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
      t->reply.status = static_cast<std::uint16_t>(status);
      result = std::move(t->reply);
    } else if (t->head_done && !shut_down) {
      // The reply's head arrived and only its body broke off: that is a reply whose body
      // could not be read, which each reader judges by its own rules, not a lost request.
      app::wipe_bytes(t->reply.body);
      t->reply.body.clear();
      t->reply.body_broken = true;
      t->reply.status = static_cast<std::uint16_t>(t->head_status);
      result = std::move(t->reply);
    } else {
      result = fail(std::string(curl_easy_strerror(code)) +
                    (t->error[0] != '\0' ? std::string(": ") + t->error : std::string()));
    }
    finish(std::move(t), std::move(result));
  }

  void settle_failure(std::unique_ptr<Transfer> t, const std::string& sentence) {
    finish(std::move(t), fail(sentence));
  }

  void finish(std::unique_ptr<Transfer> t, Result<HttpReply> result) {
    auto done = std::move(t->complete);
    t.reset();
    done(std::move(result));
    std::lock_guard lock(mutex_);
    --active_;
    if (active_ == 0) idle_.notify_all();
  }

  void act(curl_socket_t fd, int events) {
    int still_running = 0;
    curl_multi_socket_action(multi_.get(), fd, events, &still_running);
    while (true) {
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi_.get(), &queued);
      if (message == nullptr) break;
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      curl_multi_remove_handle(multi_.get(), easy);
      running_.erase(t);
      std::string origin = t->origin;
      settle(std::unique_ptr<Transfer>(t), code);
      handed_back(origin);
    }
  }

  void arm(const std::shared_ptr<Socket>& s) {
    if ((s->wanted & CURL_POLL_IN) != 0 && !s->reading) {
      s->reading = true;
      s->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                               [this, s](const asio::error_code& ec) {
                                 s->reading = false;
                                 if (ec || s->closed) return;
                                 act(s->fd, CURL_CSELECT_IN);
                                 if (!s->closed) arm(s);
                               });
    }
    if ((s->wanted & CURL_POLL_OUT) != 0 && !s->writing) {
      s->writing = true;
      s->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                               [this, s](const asio::error_code& ec) {
                                 s->writing = false;
                                 if (ec || s->closed) return;
                                 act(s->fd, CURL_CSELECT_OUT);
                                 if (!s->closed) arm(s);
                               });
    }
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* userp, void*) {
    auto* self = static_cast<Impl*>(userp);
    if (what == CURL_POLL_REMOVE) {
      auto it = self->sockets_.find(fd);
      if (it != self->sockets_.end()) {
        it->second->closed = true;
        // curl closes the socket itself; the descriptor only stops watching it.
        it->second->descriptor.release();
        self->sockets_.erase(it);
      }
      return 0;
    }
    auto& slot = self->sockets_[fd];
    if (!slot) slot = std::make_shared<Socket>(self->io_, fd);
    slot->wanted = what;
    self->arm(slot);
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* userp) {
    auto* self = static_cast<Impl*>(userp);
    self->timer_.cancel();
    if (timeout_ms < 0) return 0;
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait([self](const asio::error_code& ec) {
      if (!ec) self->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t length = size * count;
    std::string& body = t->reply.body;
    const std::size_t limit = t->request.max_body_bytes;
    // Returning less than was given ends the transfer: a body past its limit is not read on.
    if (limit != 0 && body.size() + length > limit) return 0;
    if (body.size() + length > body.capacity()) {
      // Grow by hand so the outgrown buffer is wiped: a reply may carry a session token.
      std::string grown;
      std::size_t capacity = std::max(body.capacity() * 2, body.size() + length);
      if (limit != 0) capacity = std::min(capacity, limit);
      grown.reserve(capacity);
      grown.append(body);
      app::wipe_bytes(body);
      body = std::move(grown);
    }
    if (body.size() < kLargeReply && body.size() + length >= kLargeReply) app::note_large_reply();
    body.append(data, length);
    return length;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
      t->reply.headers.clear();  // a new response head (after an interim 1xx)
      t->head_status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos && line.size() >= space + 4) {
        long status = 0;
        for (const char c : line.substr(space + 1, 3)) {
          if (c < '0' || c > '9') return length;
          status = status * 10 + (c - '0');
        }
        t->head_status = status;
      }
      return length;
    }
    if (line == "\r\n" || line == "\n") {
      if (t->head_status >= 200) t->head_done = true;
      return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
      t->reply.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    return length;
  }

  static std::size_t on_read_body(char* buffer, std::size_t size, std::size_t count, void* userp) {
    auto* t = static_cast<Transfer*>(userp);
    const std::string& body = t->request.body;
    const std::size_t length = std::min(size * count, body.size() - t->body_sent);
    std::memcpy(buffer, body.data() + t->body_sent, length);
    t->body_sent += length;
    return length;
  }

  static int on_seek_body(void*, curl_off_t, int) { return CURL_SEEKFUNC_CANTSEEK; }

  static int on_before_send(void* userp, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(userp);
    return ++t->sends > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  }

  static CURLcode on_ssl_context(CURL*, void* ssl_context, void* userp) {
    auto* cas = static_cast<std::vector<Certificate>*>(userp);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    // Added beside the system trust store, never in its place.
    for (const auto& cert : *cas) X509_STORE_add_cert(store, cert.get());
    ERR_clear_error();
    return CURLE_OK;
  }

  CurlClientSettings settings_;
  std::vector<Certificate> extra_cas_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::steady_timer timer_;
  asio::steady_timer sweep_;
  bool sweeping_ = false;
  MultiHandle multi_;
  std::map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::set<Transfer*> running_;
  std::map<std::string, OriginQueue> origins_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool closing_ = false;
  std::size_t active_ = 0;
};

Result<std::unique_ptr<CurlHttpClient>> CurlHttpClient::create(const CurlClientSettings& settings) {
  auto impl = std::make_unique<Impl>(settings);
  if (auto ready = impl->init(); !ready) return fail(ready.error());
  return std::unique_ptr<CurlHttpClient>(new CurlHttpClient(std::move(impl)));
}

CurlHttpClient::CurlHttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

CurlHttpClient::~CurlHttpClient() { shutdown(); }

void CurlHttpClient::shutdown(std::chrono::milliseconds grace) { impl_->shutdown(grace); }

ClientLoad CurlHttpClient::load() { return impl_->load(); }

asio::awaitable<Result<HttpReply>> CurlHttpClient::send(HttpRequest request) {
  auto initiate = [this](auto handler, HttpRequest req) {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    impl_->start(std::move(req), [handler = std::move(handler), work = std::move(work)](
                                     Result<HttpReply> result) mutable {
      auto executor = work.get_executor();
      asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
      work.reset();
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(Result<HttpReply>)>(
      std::move(initiate), asio::use_awaitable, std::move(request));
}

}  // namespace quorlen::auth
