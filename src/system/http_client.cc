#include "system/http_client.h"

#include <llhttp.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "support/boringssl_library.h"
#include "support/chunk_size_lines.h"
#include "support/unicode_text.h"
#include "support/worker_pool.h"
#include "system/client_tls.h"

namespace nurlo {

namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

using asio::ip::tcp;

// Headers bigger than this are not a page anyone means to serve.
constexpr size_t kHeaderLimit = 1024 * 1024;

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// What llhttp's callbacks collect.
struct ResponseState {
  HttpResponse response;
  std::string field;
  std::string value;
  size_t bodyLimit = 0;
  bool headersDone = false;
  // Past the last chunk: what comes now are trailers, which are counted as
  // the head is and never kept (no caller reads one).
  bool inTrailers = false;
  // The chunks' size lines, extensions and all, which the body's bound does
  // not see: counted with the head too.
  ChunkSizeLines lines;
  bool complete = false;
  bool full = false;
  bool badStatus = false;
  // Before a status line (the first, or the one after an interim reply),
  // where llhttp passes over any CR or LF: only blank lines ended with CRLF
  // may come there, as before a request.
  bool beforeStatusLine = true;
  bool crPending = false;  // the last byte before it was a CR
  bool misframedBeforeStatus = false;
  bool interimEnded = false;  // llhttp paused just past an interim reply

  // Takes the bytes llhttp is about to read up to the status line's first.
  void beforeStatus(std::string_view bytes) {
    for (const char c : bytes) {
      if (!beforeStatusLine || misframedBeforeStatus) return;
      if (crPending) {
        misframedBeforeStatus = c != '\n';
        crPending = false;
      } else if (c == '\r') {
        crPending = true;
      } else if (c == '\n') {
        misframedBeforeStatus = true;
      } else {
        beforeStatusLine = false;
      }
    }
  }
};

ResponseState& stateOf(llhttp_t* parser) { return *static_cast<ResponseState*>(parser->data); }

const llhttp_settings_t& parserSettings() {
  static const llhttp_settings_t settings = [] {
    llhttp_settings_t s;
    llhttp_settings_init(&s);
    s.on_header_field = [](llhttp_t* p, const char* at, size_t length) {
      ResponseState& state = stateOf(p);
      if (!state.headersDone) state.field.append(at, length);
      return 0;
    };
    s.on_header_value = [](llhttp_t* p, const char* at, size_t length) {
      ResponseState& state = stateOf(p);
      if (!state.headersDone) state.value.append(at, length);
      return 0;
    };
    s.on_header_value_complete = [](llhttp_t* p) {
      ResponseState& state = stateOf(p);
      if (!state.headersDone) state.response.headers.emplace_back(std::move(state.field), std::move(state.value));
      state.field.clear();
      state.value.clear();
      return 0;
    };
    s.on_headers_complete = [](llhttp_t* p) {
      ResponseState& state = stateOf(p);
      // llhttp takes any run of digits for the status ("00000" is 0); a reply
      // whose status is no three-digit code is no HTTP reply.
      if (p->status_code < 100 || p->status_code > 999) {
        state.badStatus = true;
        return -1;
      }
      state.headersDone = true;
      state.response.status = p->status_code;
      return state.lines.headersComplete(*p);
    };
    s.on_chunk_header = [](llhttp_t* p) {
      ResponseState& state = stateOf(p);
      // The last chunk: the reader learns where the trailers begin.
      if (p->content_length == 0) state.inTrailers = true;
      return state.lines.chunkHeader(*p);
    };
    s.on_chunk_complete = [](llhttp_t* p) { return stateOf(p).lines.chunkComplete(); };
    s.on_body = [](llhttp_t* p, const char* at, size_t length) {
      ResponseState& state = stateOf(p);
      size_t room = state.bodyLimit - state.response.body.size();
      state.response.body.append(at, std::min(room, length));
      if (length >= room) state.full = true;
      return 0;
    };
    s.on_message_complete = [](llhttp_t* p) {
      ResponseState& state = stateOf(p);
      int status = state.response.status;
      if (status >= 100 && status < 200 && status != 101) {
        // An interim reply; the real one follows on the same connection,
        // its status line looked at before llhttp reads on.
        state.response = HttpResponse{};
        state.headersDone = false;
        state.inTrailers = false;
        state.beforeStatusLine = true;
        state.interimEnded = true;
        return static_cast<int>(HPE_PAUSED);
      }
      state.complete = true;
      return static_cast<int>(HPE_PAUSED);
    };
    return s;
  }();
  return settings;
}

class Exchange {
 public:
  explicit Exchange(const HttpRequest& request)
      : request_(request),
        socket_(context_),
        timer_(context_),
        stopWatch_(request.stop, [this] {
          asio::post(context_, [this] {
            cancelled_ = true;
            closeSocket();
          });
        }) {}

  ~Exchange() {
    if (ssl_ != nullptr) lib().SSL_free(ssl_);
  }

  std::expected<HttpResponse, std::string> run() {
    if (auto failure = connect()) return std::unexpected(*failure);
    if (request_.url.isHTTPS()) {
      if (auto failure = handshake()) return std::unexpected(*failure);
    }
    if (auto failure = send(requestText())) return std::unexpected(*failure);
    return readResponse();
  }

 private:
  enum class Read { data, end, failed };

  void closeSocket() {
    std::error_code ignored;
    socket_.close(ignored);
  }

  // Why the last step ended, when the time-out or the cancellation ended it.
  std::optional<std::string> interruption() const {
    if (cancelled_) return "cancelled";
    if (timedOut_) return "The request timed out.";
    return std::nullopt;
  }

  // Starts one asynchronous step and runs the loop until it completes, the
  // idle time runs out, or the call is cancelled.
  template <class Start>
  std::error_code await(Start start, size_t* transferred = nullptr) {
    if (cancelled_ || timedOut_) return asio::error::operation_aborted;
    bool done = false;
    std::error_code result;
    size_t count = 0;
    start([&done, &result, &count](std::error_code ec, auto... n) {
      done = true;
      result = ec;
      ((count = n), ...);
    });
    unsigned generation = ++generation_;
    auto expiry = std::chrono::steady_clock::now() + request_.idleTimeout;
    if (request_.deadline) expiry = std::min(expiry, *request_.deadline);
    timer_.expires_at(expiry);
    timer_.async_wait([this, generation](std::error_code ec) {
      if (ec || generation != generation_) return;
      timedOut_ = true;
      closeSocket();
    });
    // The network answers in its own time: meanwhile this thread only waits.
    WorkerPool::Waiting waiting;
    while (!done) {
      if (context_.stopped()) context_.restart();
      context_.run_one();
    }
    ++generation_;
    timer_.cancel();
    if (transferred != nullptr) *transferred = count;
    if (result && interruption()) return asio::error::operation_aborted;
    return result;
  }

  std::optional<std::string> connect() {
    const WebUrl& url = request_.url;
    auto port = url.port();
    if (!port) return "The URL's port is not a valid port number.";
    std::string lastError = "no address to connect to";
    for (const std::string& address : request_.addresses) {
      std::optional<FetchEndpoint> target = request_.connect(address, *port);
      if (!target) {
        lastError = "no route to " + address + " port " + std::to_string(*port);
        continue;
      }
      std::error_code invalid;
      auto ip = asio::ip::make_address(target->address, invalid);
      if (invalid) {
        lastError = "cannot connect to " + target->address;
        continue;
      }
      tcp::endpoint endpoint(ip, target->port);
      std::error_code error = await([&](auto handler) { socket_.async_connect(endpoint, handler); });
      if (!error) return std::nullopt;
      if (auto reason = interruption()) return *reason;
      lastError = error.message();
      closeSocket();
    }
    return "Could not connect to " + url.host() + " (" + lastError + ").";
  }

  std::string tlsFailure(const std::string& fallback) {
    long verdict = lib().SSL_get_verify_result(ssl_);
    if (verdict != X509_V_OK) {
      lib().ERR_clear_error();
      return "TLS handshake with " + request_.url.host() + " failed: " + lib().X509_verify_cert_error_string(verdict) + ".";
    }
    return "TLS handshake with " + request_.url.host() + " failed: " + takeTLSError(fallback) + ".";
  }

  std::optional<std::string> handshake() {
    std::shared_ptr<ClientTLS> tls;
    try {
      tls = ClientTLS::shared(request_.extraTrustAnchors);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    tls_ = tls;
    ssl_ = lib().SSL_new(tls->native());
    if (ssl_ == nullptr) return takeTLSError("cannot start TLS");
    lib().SSL_set_bio(ssl_, lib().BIO_new(lib().BIO_s_mem()), lib().BIO_new(lib().BIO_s_mem()));
    lib().SSL_set_connect_state(ssl_);
    const std::string& host = request_.url.host();
    if (request_.url.hostIsIPLiteral()) {
      lib().X509_VERIFY_PARAM_set1_ip_asc(lib().SSL_get0_param(ssl_), host.c_str());
    } else {
      lib().SSL_set_tlsext_host_name(ssl_, host.c_str());
      lib().SSL_set1_host(ssl_, host.c_str());
    }
    while (true) {
      int result = lib().SSL_do_handshake(ssl_);
      if (auto failure = flushTLS()) return failure;
      if (result == 1) return std::nullopt;
      if (lib().SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) return tlsFailure("the handshake failed");
      std::string cipher;
      switch (readSocket(cipher)) {
        case Read::data:
          lib().BIO_write(lib().SSL_get_rbio(ssl_), cipher.data(), static_cast<int>(cipher.size()));
          break;
        case Read::end:
          return tlsFailure("the server closed the connection");
        case Read::failed:
          return failure_;
      }
    }
  }

  // Sends what TLS has queued for the server.
  std::optional<std::string> flushTLS() {
    std::string cipher;
    std::array<char, 16384> chunk;
    BIO* out = lib().SSL_get_wbio(ssl_);
    for (int got; (got = lib().BIO_read(out, chunk.data(), static_cast<int>(chunk.size()))) > 0;) {
      cipher.append(chunk.data(), static_cast<size_t>(got));
    }
    if (cipher.empty()) return std::nullopt;
    return writeSocket(cipher);
  }

  std::optional<std::string> writeSocket(const std::string& bytes) {
    std::error_code error =
        await([&](auto handler) { asio::async_write(socket_, asio::buffer(bytes), handler); });
    if (!error) return std::nullopt;
    return interruption().value_or("The network connection was lost (" + error.message() + ").");
  }

  Read readSocket(std::string& into) {
    std::array<char, 16384> chunk;
    size_t count = 0;
    std::error_code error =
        await([&](auto handler) { socket_.async_read_some(asio::buffer(chunk), handler); }, &count);
    if (error == asio::error::eof) return Read::end;
    if (error) {
      failure_ = interruption().value_or("The network connection was lost (" + error.message() + ").");
      return Read::failed;
    }
    into.assign(chunk.data(), count);
    return Read::data;
  }

  std::optional<std::string> send(const std::string& text) {
    if (ssl_ == nullptr) return writeSocket(text);
    lib().SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
    return flushTLS();
  }

  Read readPlain(std::string& into) {
    if (ssl_ == nullptr) return readSocket(into);
    std::array<char, 16384> chunk;
    while (true) {
      int got = lib().SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
      if (got > 0) {
        into.assign(chunk.data(), static_cast<size_t>(got));
        return Read::data;
      }
      int reason = lib().SSL_get_error(ssl_, got);
      if (reason == SSL_ERROR_ZERO_RETURN) return Read::end;
      if (reason != SSL_ERROR_WANT_READ) {
        failure_ = "TLS failed: " + takeTLSError("the connection broke") + ".";
        return Read::failed;
      }
      if (auto failure = flushTLS()) {
        failure_ = *failure;
        return Read::failed;
      }
      std::string cipher;
      Read read = readSocket(cipher);
      if (read != Read::data) return read;  // an end without close_notify is judged by the HTTP framing
      lib().BIO_write(lib().SSL_get_rbio(ssl_), cipher.data(), static_cast<int>(cipher.size()));
    }
  }

  std::string requestText() const {
    std::string text =
        request_.method + " " + request_.url.target() + " HTTP/1.1\r\nHost: " + request_.url.hostHeader() + "\r\n";
    for (const auto& [name, value] : request_.headers) text += name + ": " + value + "\r\n";
    if (!request_.body) return text + "\r\n";
    return text + "Content-Length: " + std::to_string(request_.body->size()) + "\r\n\r\n" + *request_.body;
  }

  std::expected<HttpResponse, std::string> readResponse() {
    ResponseState state;
    state.bodyLimit = request_.bodyLimit;
    llhttp_t parser;
    llhttp_init(&parser, HTTP_RESPONSE, &parserSettings());
    parser.data = &state;
    size_t headerBytes = 0;
    const std::string lost = "The network connection was lost.";
    while (true) {
      std::string bytes;
      Read read = readPlain(bytes);
      if (read == Read::failed) return std::unexpected(failure_);
      if (read == Read::end) {
        llhttp_errno_t finished = llhttp_finish(&parser);
        if (state.complete || (finished == HPE_OK && state.headersDone && parser.finish == HTTP_FINISH_SAFE)) {
          return std::move(state.response);
        }
        return std::unexpected(lost);
      }
      // Every byte of the head, of the trailers after the last chunk and of
      // the chunks' size lines counts against one bound: a reply may send any
      // of them without end.
      const char* at = bytes.data();
      size_t left = bytes.size();
      // A parser paused where these bytes end reads on with none: the reply
      // may be complete there (its trailers are checked just before).
      bool resumed = false;
      while (left > 0 || resumed) {
        resumed = false;
        const bool counted = !state.headersDone || state.inTrailers;
        state.beforeStatus(std::string_view(at, left));
        if (state.misframedBeforeStatus) {
          return std::unexpected(
              std::string("The server's reply is not valid HTTP (a line of its head does not end with CRLF)."));
        }
        llhttp_errno_t error = llhttp_execute(&parser, at, left);
        size_t used = error == HPE_PAUSED ? static_cast<size_t>(llhttp_get_error_pos(&parser) - at) : left;
        if (state.lines.took(std::string_view(at, used), error) && !state.complete) {
          llhttp_resume(&parser);
          error = HPE_OK;
          resumed = true;
        }
        if (error == HPE_PAUSED && std::exchange(state.interimEnded, false)) {
          llhttp_resume(&parser);
          error = HPE_OK;
          resumed = true;
        }
        // llhttp's strict mode refuses a line or a chunk not ended with
        // CRLF itself where it comes to one first.
        const bool strictRefusal = error == HPE_STRICT || error == HPE_LF_EXPECTED;
        if (state.lines.misframed() || (strictRefusal && state.headersDone)) {
          return std::unexpected(std::string(
              "The server's reply is not valid HTTP (a chunk or a chunk's size line does not end with CRLF)."));
        }
        if (strictRefusal) {
          return std::unexpected(
              std::string("The server's reply is not valid HTTP (a line of its head does not end with CRLF)."));
        }
        if (state.complete || state.full) return std::move(state.response);
        if (error != HPE_OK) {
          const std::string why = state.badStatus ? "its status is not a three-digit code" : llhttp_errno_name(error);
          return std::unexpected("The server's reply is not valid HTTP (" + why + ").");
        }
        if (counted && (!state.headersDone || state.inTrailers)) headerBytes += used;
        if (headerBytes + state.lines.total() > kHeaderLimit) {
          // Said as what was sent: past the head, the bound was passed by
          // the chunks' size lines or the trailers.
          if (!state.headersDone) return std::unexpected(std::string("The server's reply headers are too large."));
          return std::unexpected(std::string("The server's reply sent more than 1 MiB of headers, chunk size lines and trailers."));
        }
        at += used;
        left -= used;
      }
    }
  }

  const HttpRequest& request_;
  asio::io_context context_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::shared_ptr<ClientTLS> tls_;
  SSL* ssl_ = nullptr;
  std::string failure_;
  unsigned generation_ = 0;
  bool cancelled_ = false;
  bool timedOut_ = false;
  // Last, so it is gone before anything its callback touches.
  std::stop_callback<std::function<void()>> stopWatch_;
};

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (sameName(field, name)) return value;
  }
  return std::nullopt;
}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) {
  Exchange exchange(request);
  return exchange.run();
}

std::expected<HttpResponse, std::string> HttpClient::get(const HttpRequest& request) {
  if (request.method == "GET" && !request.body) return send(request);
  HttpRequest plain = request;
  plain.method = "GET";
  plain.body.reset();
  return send(plain);
}

}  // namespace nurlo
