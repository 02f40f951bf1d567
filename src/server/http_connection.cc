#include "server/http_connection.h"

#include <llhttp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio.hpp>
#include <fmt/format.h>

#include "server/connection_table.h"
#include "peers/peer_look.h"
#include "peers/peer_process.h"
#include "server/tls_context.h"
#include "support/boringssl_library.h"
#include "support/chunk_size_lines.h"
#include "support/escaped_failure.h"
#include "support/request_head_lines.h"

namespace nurlo::HTTPConnection {
namespace {

const BoringSslLibrary& lib() { return BoringSslLibrary::require(); }

// Whether the socket's connection is still open both ways: once its client
// has shut its side (or closed it), it is not, whatever is left to read.
bool stillEstablished(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_state == TCP_ESTABLISHED;
}

using asio::ip::tcp;

// Bytes not yet parsed are held back while a response is being written;
// past this much the connection stops reading until it catches up.
constexpr size_t kMaxUnparsedBytes = 256 * 1024;
// Answers the client has not taken yet: past this much the connection reads
// and starts no further request until the client catches up, so a client
// that pipelines requests and never reads cannot make the server buffer
// answers without end.
constexpr size_t kMaxUnsentBytes = 1024 * 1024;
// What a TLS session takes besides the connection, about: given back to the
// allocator with the rest once the connection has closed.
constexpr size_t kTLSSessionBytes = 32 * 1024;
// How long a connection whose client has gone (or shut its sending side)
// stays open, no longer counted among the connections, for its answer to go
// out once made: a client that only shut its side still gets its answer, and
// one that left or takes it slowly holds a descriptor no longer than this
// past the call, which held a thread meanwhile. The wait for the answer
// itself has no bound of its own: a call stopped by the client's leaving
// answers where it got to however long a loaded machine takes to stop it.
constexpr std::chrono::seconds kGoneClientGrace{2};
// How often a connection that has stopped reading (its client sent more than
// it reads ahead) looks whether its client has gone: its close waits behind
// the bytes not read, so reading would never tell.
constexpr std::chrono::milliseconds kLeaveLookEvery{250};
// What a client refused for want of room is told to wait before it tries again.
constexpr const char* kRetryAfterSeconds = "1";
// A chunk's size line: its size, extensions and line end. Sixteen hex digits
// say any size there is; a line longer than this is a client sending bytes
// no bound would see (llhttp hands no callback a size's leading zeros).
constexpr size_t kLongestChunkSizeLine = 64;
constexpr const char* kMisframedChunk =
    "Bad Request: each chunk, each chunk's size line and each trailer line must end with CRLF";
constexpr const char* kMisframedHead =
    "Bad Request: each line of a request's head must end with CRLF, and a CR may stand nowhere else in it";
constexpr const char* kFoldedHead =
    "Bad Request: a header line may not be folded onto the next (begun with a space or a tab)";
constexpr const char* kUnreadBody =
    "Bad Request: this server tunnels nothing, and reads no body after a CONNECT's head, nor after an upgrade's but "
    "one framed by Content-Length or chunked";
constexpr const char* kEmptyTransferEncoding =
    "Bad Request: a Transfer-Encoding must name its codings, the last of them chunked";

// Whether the event loop the connections of an io_context are served on is
// still there. Other threads (a call's answer, an event stream's chunk, the
// connection table) reach a connection only through it, and never hold one
// after it has closed: the io_context closes it as it begins to go, so that
// nothing of a connection outlives the loop it belongs to, however late the
// calls it brought end.
class LoopGate final : public asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    bool open = true;
  };
  using key_type = LoopGate;
  static inline asio::execution_context::id id;

  explicit LoopGate(asio::execution_context& context) : asio::execution_context::service(context) {}
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  void shutdown() override {
    std::lock_guard lock(state_->mutex);
    state_->open = false;
  }
  const std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(asio::io_context& io, int fd, std::shared_ptr<TLSContext> tls, HTTPLimits limits,
             HTTPResponder responder, std::shared_ptr<ConnectionTable> table, std::string peer)
      : gate_(asio::use_service<LoopGate>(io).state()),
        strand_(asio::make_strand(io)),
        socket_(strand_),
        timer_(strand_),
        leaveLook_(strand_),
        again_(strand_),
        tls_(std::move(tls)),
        limits_(limits),
        responder_(std::move(responder)),
        table_(std::move(table)),
        peer_(std::move(peer)) {
    asio::error_code error;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    socket_.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, error);
    // Read only once readable (see readMore()), never waiting in a read.
    socket_.non_blocking(true, error);
    llhttp_settings_init(&settings_);
    settings_.on_message_begin = &shieldedCallback<&Connection::onMessageBegin>;
    settings_.on_method = &shieldedCallback<&Connection::onMethod>;
    settings_.on_url = &shieldedCallback<&Connection::onURL>;
    settings_.on_header_field = &shieldedCallback<&Connection::onHeaderField>;
    settings_.on_header_value = &shieldedCallback<&Connection::onHeaderValue>;
    settings_.on_header_value_complete = &shieldedCallback<&Connection::onHeaderValueComplete>;
    settings_.on_headers_complete = &shieldedCallback<&Connection::onHeadersComplete>;
    settings_.on_body = &shieldedCallback<&Connection::onBody>;
    settings_.on_chunk_header = &shieldedCallback<&Connection::onChunkHeader>;
    settings_.on_chunk_complete = &shieldedCallback<&Connection::onChunkComplete>;
    settings_.on_message_complete = &shieldedCallback<&Connection::onMessageComplete>;
    llhttp_init(&parser_, HTTP_REQUEST, &settings_);
    parser_.data = this;
  }

  ~Connection() {
    if (ssl_) lib().SSL_free(ssl_);
    if (table_) {
      table_->freed(sizeof *this + unparsed_.capacity() + outgoing_.capacity() + sending_.capacity() +
                    body_.capacity() + (tls_ ? kTLSSessionBytes : 0));
    }
  }

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] {
      self->shielded("an HTTP connection", [&] {
        if (self->table_) self->takeIn();
        if (self->tls_) {
          self->ssl_ = lib().SSL_new(self->tls_->native());
          if (!self->ssl_) return self->closeNow();
          lib().SSL_set_bio(self->ssl_, lib().BIO_new(lib().BIO_s_mem()), lib().BIO_new(lib().BIO_s_mem()));
          lib().SSL_set_accept_state(self->ssl_);
        }
        self->armTimer();
        self->readMore();
      });
    });
  }

 private:
  // Its place in the table, or, none free, refused_. The table is the
  // server's; the look for its process, once it has a place, the look's.
  void takeIn() {
    // Every client on this machine is one peer, whatever address it
    // bound (a loopback alias, eth0's): its process tells one from
    // another. The kernel names the peer's socket at once when it is
    // this machine's; which process holds it is looked for on the
    // look's own thread while the connection is served. One it can't
    // name (closed before it was taken in) is nobody's.
    std::optional<PeerProcess::Socket> peerSocket = PeerProcess::peerOf(socket_.native_handle());
    using Origin = ConnectionTable::Origin;
    const Origin origin = peerSocket                          ? Origin::looking
                          : PeerProcess::onThisMachine(peer_) ? Origin::unnamed
                                                              : Origin::address;
    entry_ = table_->admit(
        peer_,
        [weak = weak_from_this(), gate = gate_] {
          onStrand(weak, gate, [](Connection& connection) {
            connection.shielded("closing an HTTP connection", [&] { connection.closeNow(); });
          });
        },
        std::nullopt, origin,
        // Asked while the connection is in the table, which it leaves
        // before its socket closes. A request sent with the connect
        // waits in the socket before the loop has read a byte of it.
        [fd = socket_.native_handle(), partial = partial_] {
          int queued = 0;
          if (::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) return ConnectionTable::Unread::queued;
          return partial->load() ? ConnectionTable::Unread::begun : ConnectionTable::Unread::nothing;
        },
        // Asked the same way: a client that shut its side as it sent its
        // request has, whatever the connection has yet to read.
        [fd = socket_.native_handle()] { return !stillEstablished(fd); });
    if (peerSocket) peerInode_ = peerSocket->inode;
    unnamedPeer_ = origin == Origin::unnamed;
    if (entry_ && peerSocket) {
      PeerLook::shared().ask(*peerSocket, [entry = std::weak_ptr(entry_)](std::optional<std::string> process) {
        if (auto known = entry.lock()) known->identify(std::move(process));
      });
    }
    // Every connection that could make room is answering, or has just
    // spoken: its first request is told so, once room has been looked for
    // again, and the connection closed.
    refused_ = !entry_;
  }

  // Refused as it opened, with every connection that could have made room
  // having spoken a moment before: what a server taking in a backlog late
  // sees, since it reads each connection's bytes just before the next. Once
  // that moment has passed, one of them may have stopped for good, and room
  // is looked for again; only then is the request told there is none.
  void takeInAgainOrRefuse() {
    if (triedAgain_ || !table_) return refuse(503);
    triedAgain_ = true;
    awaitingRoom_ = true;
    responding_ = true;  // held meanwhile: its timer does not close it
    armTimerUntil(std::chrono::steady_clock::time_point::max());
    again_.expires_after(table_->bounds().speakingGrace + table_->bounds().speakingGrace / 4);
    again_.async_wait([self = shared_from_this()](asio::error_code error) {
      self->shielded("taking in an HTTP connection again", [&] {
        if (error || self->closed_ || !self->awaitingRoom_) return;
        self->awaitingRoom_ = false;
        self->responding_ = false;
        self->takeIn();
        if (self->refused_) return self->refuse(503);
        self->dispatch();
      });
    });
  }
  // Its client left, or shut its sending side, while it waited to be looked
  // for room again. Taken in now, it would close another client's idle
  // connection for nobody, and run a request nobody waits for: it is closed
  // at once, its descriptor given back, and a client that still reads is
  // told why.
  void leftWhileAwaitingRoom() {
    awaitingRoom_ = false;
    again_.cancel();
    responding_ = false;
    if ((peerInode_ || unnamedPeer_) && PeerProcess::peerLeft(socket_.native_handle(), peerInode_)) {
      return closeNow();
    }
    refuse(503);
  }

  // Runs `step` on the connection's strand from any thread, unless the
  // connection or its event loop has gone; says whether it will run.
  template <typename Step>
  static bool onStrand(const std::weak_ptr<Connection>& weak, const std::shared_ptr<LoopGate::State>& gate,
                       Step step) {
    std::lock_guard lock(gate->mutex);
    if (!gate->open) return false;
    auto self = weak.lock();
    if (!self) return false;
    asio::post(self->strand_, [self, step = std::move(step)]() mutable { step(*self); });
    return true;
  }

  // ---- reading -------------------------------------------------------

  bool outputBacklogged() const { return outgoing_.size() + sending_.size() - sent_ > kMaxUnsentBytes; }

  // The bytes are taken from the socket here, on the strand, once they have
  // come, never by the event loop before this runs: until they are read
  // they show in the socket's queue, and from then on as partial_, so that
  // the connection table never sees a request in between, gone from the
  // one and not yet in the other.
  void readMore() {
    if (reading_ || closed_ || peerClosed_) return;
    if (unparsed_.size() >= kMaxUnparsedBytes || outputBacklogged()) return lookForLeave();
    reading_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](asio::error_code error) {
      self->reading_ = false;
      self->shielded("reading an HTTP request", [&] {
        if (self->closed_) return;
        if (error) return self->received(error, 0);
        // Touched before the bytes leave the socket: once they have, the
        // table finds them begun, and come just now.
        if (self->entry_) self->entry_->touch();
        self->partial_->store(true);
        const size_t count = self->socket_.read_some(asio::buffer(self->readBuffer_), error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
          self->notePartial();
          return self->readMore();
        }
        self->received(error, count);
      });
    });
  }

  void received(asio::error_code error, size_t count) {
    if (closed_) return;
    if (error) return peerGone();
    if (entry_) entry_->touch();
    heard_ = heard_ || count > 0;
    if (ssl_) {
      if (!decrypt(count)) return;
    } else {
      unparsed_.append(readBuffer_.data(), count);
    }
    parse();
    readMore();
  }

  // Whether part of a request, or of the TLS handshake before it, has come
  // and isn't read whole yet: closing the connection would drop what its
  // client has sent.
  void notePartial() {
    const bool handshaking = ssl_ && heard_ && !lib().SSL_is_init_finished(ssl_);
    partial_->store(handshaking || inMessage_ || !unparsed_.empty());
  }

  // Feeds ciphertext to TLS and moves the plaintext it yields to unparsed_.
  bool decrypt(size_t count) {
    lib().BIO_write(lib().SSL_get_rbio(ssl_), readBuffer_.data(), static_cast<int>(count));
    std::array<char, 16384> plain;
    for (;;) {
      int got = lib().SSL_read(ssl_, plain.data(), static_cast<int>(plain.size()));
      if (got > 0) {
        unparsed_.append(plain.data(), static_cast<size_t>(got));
        continue;
      }
      int reason = lib().SSL_get_error(ssl_, got);
      flushTLS();
      if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) return true;
      lib().ERR_clear_error();
      if (reason == SSL_ERROR_ZERO_RETURN) {
        peerGone();
        return false;
      }
      closeNow();
      return false;
    }
  }

  // While the connection reads nothing its client's close can't be read
  // either: the kernel is asked instead, now and then, whether the client
  // has shut its side (the close has come, behind what isn't read) or, on
  // this machine, no longer holds its socket (the close waits in its own
  // queue), so that a client that left stops counting however much it sent.
  void lookForLeave() {
    if (lookingForLeave_) return;
    lookingForLeave_ = true;
    leaveLook_.expires_after(kLeaveLookEvery);
    leaveLook_.async_wait([self = shared_from_this()](asio::error_code error) {
      self->lookingForLeave_ = false;
      if (error || self->closed_ || self->peerClosed_ || self->reading_) return;
      self->shielded("looking whether an HTTP client has gone", [&] {
        if (self->clientLeft()) return self->peerGone();
        self->readMore();
      });
    });
  }

  bool clientLeft() {
    const int fd = socket_.native_handle();
    if (!stillEstablished(fd)) return true;
    // A client of this machine the kernel never named (it closed its end
    // before the connection was taken in) has left once no process holds
    // that end.
    return (peerInode_ || unnamedPeer_) && PeerProcess::peerLeft(fd, peerInode_);
  }

  void peerGone() {
    peerClosed_ = true;
    // Its client has gone, or shut only its sending side and still reads:
    // the connection stops counting at once, so that it keeps nobody out,
    // and its requests take no more waits. An idle connection or an open
    // event stream has nobody left to serve; a call in flight runs on (its
    // waits stopped, however long a busy machine takes to stop them), and
    // its answer (a batch's too, whose members' answers are kept for it
    // until the connection closes) has a moment to go out once it is made.
    if (entry_) entry_->clientShut();
    if (awaitingRoom_) return leftWhileAwaitingRoom();
    if (!responding_ || stream_) {
      // A last answer already on its way goes out first (a refusal, or an
      // answer made before its client's end was read), within the moment
      // a client that shut its side has to take it.
      if (writing_ && !stream_) {
        if (!std::exchange(closeAfterWrite_, true)) {
          armTimerUntil(std::chrono::steady_clock::now() + kGoneClientGrace);
        }
        return;
      }
      return closeNow();
    }
  }

  void parse() {
    parseSome();
    notePartial();
  }

  void parseSome() {
    if (responding_ || closed_ || closeAfterWrite_ || unparsed_.empty() || outputBacklogged()) return;
    const char* const end = unparsed_.data() + unparsed_.size();
    const char* from = unparsed_.data();
    llhttp_errno_t status;
    // A chunked body pauses the parser at the edges of its size lines, which
    // are measured there; it reads on from each.
    for (;;) {
      status = llhttp_execute(&parser_, from, static_cast<size_t>(end - from));
      const char* stop = status == HPE_PAUSED || status == HPE_PAUSED_UPGRADE ? llhttp_get_error_pos(&parser_) : end;
      if (stop == nullptr) stop = end;
      const std::string_view taken(from, static_cast<size_t>(stop - from));
      const bool atHeadEnd = headLines_.took(taken, status);
      const bool atLineEdge = sizeLines_.took(taken, status);
      // Two readers would end this message apart: refused before any of it
      // is taken for a request, and nothing after it is read.
      if (headLines_.misframed() || headLines_.folded() || sizeLines_.misframed()) {
        badRequest(headLines_.misframed() ? kMisframedHead
                   : headLines_.folded()  ? kFoldedHead
                                          : kMisframedChunk);
        status = HPE_USER;
        break;
      }
      if ((status == HPE_OK || atLineEdge) && sizeLines_.longest() > kLongestChunkSizeLine) {
        badRequest(fmt::format("Bad Request: a chunk's size line is longer than {} bytes", kLongestChunkSizeLine));
        status = HPE_USER;
        break;
      }
      // Lines within that bound still come one per byte of body: together
      // they count with the head, as the trailers do.
      if ((status == HPE_OK || atLineEdge) && headerBytes_ + sizeLines_.total() > limits_.maxHeaderBytes) {
        badRequest(fmt::format(
            "Bad Request: the chunks' size lines, with the headers, pass {} bytes; send the body in fewer chunks",
            limits_.maxHeaderBytes));
        status = HPE_USER;
        break;
      }
      if (!atLineEdge && !atHeadEnd) break;
      llhttp_resume(&parser_);
      from = stop;
    }
    if (status == HPE_OK) {
      unparsed_.clear();
      releaseUnparsedRoom();
      return;
    }
    if (status == HPE_PAUSED) {
      const char* stop = llhttp_get_error_pos(&parser_);
      unparsed_.erase(0, stop ? static_cast<size_t>(stop - unparsed_.data()) : unparsed_.size());
      releaseUnparsedRoom();
      llhttp_resume(&parser_);
      return;
    }
    unparsed_.clear();
    releaseUnparsedRoom();
    // What follows a CONNECT or an upgrade is another protocol's: its
    // request was answered and the connection ends with the answer.
    if (status == HPE_PAUSED_UPGRADE) {
      closeAfterWrite_ = true;
      if (!writing_) closeNow();
      return;
    }
    // llhttp's own refusal of a line or a chunk not ended with CRLF, one
    // that the checks above had not yet come to: said the same way.
    if (!refusal_ && (status == HPE_STRICT || status == HPE_LF_EXPECTED)) {
      badRequest(headLines_.inHead() ? kMisframedHead : kMisframedChunk);
    }
    if (refusal_) return refuse(*refusal_);
    // What the parser cannot read gets the plain answer of an HTTP server.
    closeAfterWrite_ = true;
    writePlain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }

  // Requests that waited behind an answer grow the buffer up to
  // kMaxUnparsedBytes. Once most of what it held has been parsed, the room is
  // let go, or each of thousands of connections waiting for their next
  // request would keep that much; a buffer no larger than one read stays, so
  // one request at a time costs no allocation.
  void releaseUnparsedRoom() {
    const size_t room = unparsed_.capacity();
    if (room <= readBuffer_.size() || unparsed_.size() > room / 4) return;
    if (unparsed_.empty()) std::string().swap(unparsed_);
    else unparsed_.shrink_to_fit();
    if (table_) table_->freed(room - unparsed_.capacity());
  }

  // ---- llhttp callbacks ------------------------------------------------

  static Connection& of(llhttp_t* parser) { return *static_cast<Connection*>(parser->data); }

  // llhttp is C code, which nothing may unwind through: a callback that
  // fails ends the parse, and the request is answered 500.
  template <auto Callback, typename... Args>
  static int shieldedCallback(llhttp_t* parser, Args... args) noexcept {
    try {
      return Callback(parser, args...);
    } catch (...) {
      EscapedFailure::report("reading an HTTP request");
      of(parser).refusal_ = 500;
      return -1;
    }
  }

  static int onMessageBegin(llhttp_t* parser) {
    auto& self = of(parser);
    self.inMessage_ = true;
    self.headOnly_ = false;
    self.request_ = mcp::HTTPRequest{};
    self.method_.clear();
    self.field_.clear();
    self.value_.clear();
    self.body_.clear();
    self.headerBytes_ = 0;
    self.inTrailers_ = false;
    self.sizeLines_.reset();
    return 0;
  }

  // Refuses the request 400, saying why.
  void badRequest(std::string why) {
    refusal_ = 400;
    badRequestWhy_ = std::move(why);
  }

  bool countHeaderBytes(size_t count) {
    headerBytes_ += count;
    if (headerBytes_ + sizeLines_.total() <= limits_.maxHeaderBytes) return true;
    refusal_ = 431;
    return false;
  }

  static int onMethod(llhttp_t* parser, const char* at, size_t length) {
    auto& self = of(parser);
    self.method_.append(at, length);
    return self.countHeaderBytes(length) ? 0 : -1;
  }

  static int onURL(llhttp_t* parser, const char* at, size_t length) {
    auto& self = of(parser);
    self.request_.path.append(at, length);
    return self.countHeaderBytes(length) ? 0 : -1;
  }

  static int onHeaderField(llhttp_t* parser, const char* at, size_t length) {
    auto& self = of(parser);
    self.field_.append(at, length);
    return self.countHeaderBytes(length) ? 0 : -1;
  }

  static int onHeaderValue(llhttp_t* parser, const char* at, size_t length) {
    auto& self = of(parser);
    self.value_.append(at, length);
    return self.countHeaderBytes(length) ? 0 : -1;
  }

  static int onHeaderValueComplete(llhttp_t* parser) {
    auto& self = of(parser);
    // The line's ": " and line break, once, in however many pieces its name
    // and value came.
    if (!self.countHeaderBytes(4)) return -1;
    // Trailers come after the body, past every check of the head: none of
    // them may pass for a header (a trailing Authorization above all).
    if (!self.inTrailers_) {
      self.headLines_.fieldLine(self.field_, self.value_);
      self.request_.addHeader(std::move(self.field_), std::move(self.value_));
    }
    self.field_.clear();
    self.value_.clear();
    return 0;
  }

  static int onHeadersComplete(llhttp_t* parser) {
    auto& self = of(parser);
    self.inTrailers_ = true;
    if (!self.opened_) {
      // Its first head has come: the rest of the request has what is left
      // of the whole read time-out.
      self.opened_ = true;
      if (self.entry_) self.entry_->setPhase(ConnectionTable::Phase::waiting);
      self.armTimerUntil(self.waitingSince_ + self.limits_.readTimeout);
    }
    if ((parser->flags & F_CONTENT_LENGTH) && parser->content_length > self.limits_.maxBodyBytes) {
      self.refusal_ = 413;
      return -1;
    }
    if (RequestHeadLines::leavesBodyUnread(*parser)) {
      self.badRequest(kUnreadBody);
      return -1;
    }
    if (self.headLines_.ignoredTransferEncoding(*parser)) {
      self.badRequest(kEmptyTransferEncoding);
      return -1;
    }
    self.sizeLines_.headersComplete(*parser);
    // The head is checked before anything takes the request for whole.
    return self.headLines_.headersComplete();
  }

  static int onChunkHeader(llhttp_t* parser) { return of(parser).sizeLines_.chunkHeader(*parser); }
  static int onChunkComplete(llhttp_t* parser) { return of(parser).sizeLines_.chunkComplete(); }

  static int onBody(llhttp_t* parser, const char* at, size_t length) {
    auto& self = of(parser);
    if (self.body_.size() + length > self.limits_.maxBodyBytes) {
      self.refusal_ = 413;
      return -1;
    }
    self.body_.append(at, length);
    return 0;
  }

  static int onMessageComplete(llhttp_t* parser) {
    auto& self = of(parser);
    self.inMessage_ = false;
    self.request_.method = llhttp_method_name(static_cast<llhttp_method_t>(llhttp_get_method(parser)));
    if (!self.body_.empty()) self.request_.body = std::move(self.body_);
    self.body_.clear();
    self.version_ = fmt::format("HTTP/{}.{}", llhttp_get_http_major(parser), llhttp_get_http_minor(parser));
    // What follows a CONNECT or an upgrade is never read: this server
    // tunnels nothing, so the connection ends with the answer.
    self.keepAlive_ =
        llhttp_should_keep_alive(parser) != 0 && !parser->upgrade && !self.headLines_.endsConnection(*parser);
    self.headOnly_ = llhttp_get_method(parser) == HTTP_HEAD;
    self.dispatch();
    // Later pipelined requests wait until this one has been answered.
    return self.headLines_.messageComplete();
  }

  // ---- responding ------------------------------------------------------

  void dispatch() {
    if (refused_) return takeInAgainOrRefuse();
    responding_ = true;
    answerStarted_ = false;
    // The answer on its way holds the connection, through its event loop
    // rather than through the call, which may outlast the loop: meanwhile it
    // may have no read or write of its own pending (held back, or all sent).
    armTimerUntil(std::chrono::steady_clock::time_point::max());
    if (entry_) entry_->setPhase(ConnectionTable::Phase::answering);
    // One answer per request, whoever gives it: the responder, or the
    // internal error below when the responder fails before it answers.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // Its calls that wait count among its peer's.
    request_.waits = entry_;
    auto deliver = [weak = weak_from_this(), gate = gate_, answered](mcp::HTTPResponse response) {
      if (answered->exchange(true)) return;
      auto stream = response.stream;
      bool taken = onStrand(weak, gate, [response = std::move(response)](Connection& self) mutable {
        self.shielded("writing an HTTP response", [&] { self.write(std::move(response)); });
      });
      // Nobody is left to read it.
      if (!taken && stream) stream->cancel();
    };
    try {
      responder_(std::move(request_), deliver);
    } catch (...) {
      EscapedFailure::report("answering an HTTP request");
      deliver(internalError());
    }
  }

  static mcp::HTTPResponse busy(const std::string& words) {
    return mcp::HTTPResponse::error(503, mcp::HTTPErrorCategory::invalidRequest, "Service Unavailable: " + words,
                                    std::nullopt, {{"Retry-After", kRetryAfterSeconds}});
  }

  static mcp::HTTPResponse internalError() {
    return mcp::HTTPResponse::error(500, mcp::HTTPErrorCategory::internalError,
                                    "the server failed while answering this request");
  }

  // Runs one step of an event-loop handler. What escapes it is reported, and
  // a request still waiting for its answer gets a 500; otherwise the
  // connection, whose state is now unknown, is closed.
  template <typename Step>
  void shielded(const char* where, Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      EscapedFailure::report(where);
      try {
        if (responding_ && !answerStarted_ && !closed_) {
          responding_ = false;
          closeAfterWrite_ = true;
          refuse(500);
          return;
        }
      } catch (...) {
        EscapedFailure::report(where);
      }
      closeQuietly();
    }
  }

  // The status line names the version this server speaks, whatever the
  // request's; the request's version decides only how the body is framed.
  std::string head(int status, const mcp::HTTPResponse::Headers& headers, const std::string& extra) const {
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", status, mcp::reasonPhrase(status));
    for (const auto& [name, value] : headers) text += fmt::format("{}: {}\r\n", name, value);
    text += extra;
    text += "\r\n";
    return text;
  }

  void write(mcp::HTTPResponse response) {
    answerStarted_ = true;
    if (closed_) {
      if (response.stream) response.stream->cancel();
      return;
    }
    if (response.kind == mcp::HTTPResponse::Kind::unanswered) return closeNow();
    // The answer is new: its client has had no time to take it yet.
    if (entry_) entry_->touch();
    if (response.kind == mcp::HTTPResponse::Kind::stream) {
      // An open stream holds its connection with no end in sight, as a call
      // that waits does, and counts among its peer's waits.
      auto ticket = mcp::WaitTicket::take(entry_);
      // Refused while whose connection this is was being found out: it is
      // asked for again as its client's once that is known.
      if (!ticket && entry_) {
        auto held = std::make_shared<mcp::HTTPResponse>(std::move(response));
        if (entry_->whenClientKnown([weak = weak_from_this(), gate = gate_, held] {
              auto stream = held->stream;
              bool taken = onStrand(weak, gate, [held](Connection& self) {
                self.shielded("writing an HTTP response", [&] { self.write(std::move(*held)); });
              });
              if (!taken && stream) stream->cancel();
            })) {
          return;
        }
        response = std::move(*held);
        ticket = mcp::WaitTicket::take(entry_);
      }
      if (ticket) {
        streamWait_ = std::move(*ticket);
        return writeStream(std::move(response));
      }
      response.stream->cancel();
      response = busy(entry_->refusal(mcp::WaitAllowance::Kind::wait));
    }
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) hasLength = hasLength || mcp::equalsIgnoringCase(name, "Content-Length");
    std::string extra = hasLength ? "" : fmt::format("Content-Length: {}\r\n", response.body.size());
    if (!keepAlive_) extra += "Connection: close\r\n";
    // A HEAD's answer ends with its head, its length saying what a GET's
    // body would hold: every reader takes what follows for the next answer.
    writePlain(head(response.status, response.headers, extra) + (headOnly_ ? "" : response.body));
    finishResponse();
  }

  void writeStream(mcp::HTTPResponse response) {
    chunked_ = version_ == "HTTP/1.1";
    if (!chunked_) keepAlive_ = false;  // without chunks only the close ends the body
    writePlain(head(response.status, response.headers, chunked_ ? "Transfer-Encoding: chunked\r\n" : ""));
    stream_ = response.stream;
    if (peerClosed_) return closeNow();
    std::weak_ptr<Connection> weak = weak_from_this();
    stream_->attach(
        [weak, gate = gate_](std::string chunk) {
          onStrand(weak, gate, [chunk = std::move(chunk)](Connection& self) {
            if (!self.stream_ || chunk.empty()) return;
            self.shielded("streaming an HTTP response", [&] {
              self.writePlain(self.chunked_ ? fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk) : chunk);
            });
          });
        },
        [weak, gate = gate_] {
          onStrand(weak, gate, [](Connection& self) {
            if (!self.stream_) return;
            self.shielded("ending an HTTP response", [&] {
              if (self.chunked_) self.writePlain("0\r\n\r\n");
              self.finishResponse();
            });
          });
        });
  }

  void finishResponse() {
    responding_ = false;
    stream_.reset();
    streamWait_.release();
    if (entry_) entry_->setPhase(ConnectionTable::Phase::waiting);
    if (!keepAlive_ || peerClosed_) {
      closeAfterWrite_ = true;
      if (!writing_) return closeNow();
      // A client that only shut its side has this long to take its last
      // answer, however slowly it takes it: the connection no longer counts,
      // so nothing else would bound it.
      if (peerClosed_) armTimerUntil(std::chrono::steady_clock::now() + kGoneClientGrace);
      return;
    }
    armTimer();
    parse();
    readMore();
  }

  // Refuses an oversized request (or one we failed to read, or one that
  // found no room) with a JSON-RPC error and closes, since the rest of it
  // will not be read.
  void refuse(int status) {
    mcp::HTTPResponse response = internalError();
    if (status == 503) {
      response = busy(
          "this server holds as many connections as it may, and every one it could close to make room for this "
          "one is being answered or is sending its request. Try again in a moment.");
    } else if (status == 400) {
      response = mcp::HTTPResponse::error(status, mcp::HTTPErrorCategory::invalidRequest, badRequestWhy_);
    } else if (status == 413) {
      response = mcp::HTTPResponse::error(
          status, mcp::HTTPErrorCategory::invalidRequest,
          fmt::format("Payload Too Large: request body exceeds {} bytes", limits_.maxBodyBytes));
    } else if (status == 431) {
      response = mcp::HTTPResponse::error(
          status, mcp::HTTPErrorCategory::invalidRequest,
          fmt::format("Request Header Fields Too Large: header section exceeds {} bytes", limits_.maxHeaderBytes));
    }
    closeAfterWrite_ = true;
    version_ = "HTTP/1.1";
    // Refused before its head was whole, a HEAD is known by its method.
    const bool headOnly = headOnly_ || method_ == "HEAD";
    writePlain(head(status, response.headers,
                    fmt::format("Content-Length: {}\r\nConnection: close\r\n", response.body.size())) +
               (headOnly ? "" : response.body));
  }

  // ---- writing ---------------------------------------------------------

  void writePlain(const std::string& bytes) {
    if (closed_) return;
    if (ssl_) {
      if (!lib().SSL_is_init_finished(ssl_)) return;
      lib().SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      flushTLS();
    } else {
      outgoing_ += bytes;
      startWrite();
    }
  }

  void flushTLS() {
    BIO* out = lib().SSL_get_wbio(ssl_);
    std::array<char, 16384> cipher;
    for (int got; (got = lib().BIO_read(out, cipher.data(), static_cast<int>(cipher.size()))) > 0;) {
      outgoing_.append(cipher.data(), static_cast<size_t>(got));
    }
    startWrite();
  }

  // Writes piece by piece so that every piece the client takes counts as
  // progress for the idle time-out.
  void startWrite() {
    if (closed_) return;
    // What waits behind a write the client has not taken yet is owed as
    // much as what is being written.
    reportUnsent();
    if (writing_) return;
    if (sent_ == sending_.size()) {
      if (outgoing_.empty()) return;
      sending_.clear();
      sending_.swap(outgoing_);
      sent_ = 0;
    }
    writing_ = true;
    socket_.async_write_some(asio::buffer(sending_.data() + sent_, sending_.size() - sent_),
                             [self = shared_from_this()](asio::error_code error, size_t count) {
                               self->shielded("writing an HTTP response", [&] { self->written(error, count); });
                             });
  }

  void written(asio::error_code error, size_t count) {
    writing_ = false;
    if (closed_) return;
    if (error) return closeNow();
    sent_ += count;
    if (entry_) {
      entry_->touch();
      reportUnsent();
    }
    // Before its first request, what the server writes (a TLS handshake's
    // part) gives the client no more time.
    if (!responding_ && opened_ && !peerClosed_) armTimer();
    if (sent_ < sending_.size() || !outgoing_.empty()) {
      startWrite();
    } else {
      releaseWriteBuffers();
      if (closeAfterWrite_ && !responding_) return closeNow();
    }
    if (closeAfterWrite_) return;
    // The client may have caught up enough to take further requests.
    parse();
    readMore();
  }

  // Everything written has been taken: the buffers, as large as the largest
  // answer yet, are let go rather than kept for the next one, or each of
  // thousands of idle connections would hold its last answer's worth.
  void releaseWriteBuffers() {
    size_t bytes = sending_.capacity() + outgoing_.capacity();
    std::string().swap(sending_);
    std::string().swap(outgoing_);
    sent_ = 0;
    if (table_) table_->freed(bytes);
  }

  void reportUnsent() {
    if (entry_) entry_->setUnsent(outgoing_.size() + sending_.size() - sent_);
  }

  // closeNow() for a connection whose state is in doubt: never throws.
  void closeQuietly() noexcept {
    closed_ = true;
    try {
      if (entry_) entry_->leave();
      cancelTimer();
      if (stream_) stream_->cancel();
      stream_.reset();
      streamWait_.release();
    } catch (...) {
    }
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void closeNow() {
    if (closed_) return;
    closed_ = true;
    if (entry_) entry_->leave();
    cancelTimer();
    leaveLook_.cancel();
    if (stream_) stream_->cancel();
    stream_.reset();
    streamWait_.release();
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // ---- the idle time-out -----------------------------------------------
  // Runs whenever no answer is being produced: a client has this long to
  // deliver its next whole request, and, while answers wait for it, to take
  // some of them (each piece it takes starts the time again).

  void armTimer() {
    waitingSince_ = std::chrono::steady_clock::now();
    auto allowed = opened_ ? limits_.readTimeout : std::min(limits_.openingTimeout, limits_.readTimeout);
    // Refused, it holds a descriptor but no place: only as long as a client
    // that sends its request at once needs to be told why. Otherwise
    // connections that send nothing, or part of a request, each refused,
    // would use up the descriptors and keep every later one from being
    // taken in at all until their time ran out.
    if (refused_ && !opened_) allowed = std::min<std::chrono::milliseconds>(allowed, table_->bounds().speakingGrace);
    armTimerUntil(waitingSince_ + allowed);
  }

  void armTimerUntil(std::chrono::steady_clock::time_point deadline) {
    ++timerGeneration_;
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this(), generation = timerGeneration_](asio::error_code error) {
      self->shielded("timing an HTTP connection", [&] {
        if (!error && generation == self->timerGeneration_ && (!self->responding_ || self->peerClosed_)) {
          self->closeNow();
        }
      });
    });
  }

  void cancelTimer() {
    ++timerGeneration_;
    timer_.cancel();
  }

  const std::shared_ptr<LoopGate::State> gate_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  uint64_t timerGeneration_ = 0;
  asio::steady_timer leaveLook_;
  asio::steady_timer again_;
  bool lookingForLeave_ = false;
  // The client's socket, when the kernel named it at once (a client on this
  // machine).
  std::optional<uint64_t> peerInode_;
  // Of this machine, but the kernel named no socket at its other end.
  bool unnamedPeer_ = false;
  std::shared_ptr<TLSContext> tls_;
  SSL* ssl_ = nullptr;
  HTTPLimits limits_;
  HTTPResponder responder_;
  std::shared_ptr<ConnectionTable> table_;
  std::string peer_;
  std::shared_ptr<ConnectionTable::Entry> entry_;
  bool refused_ = false;  // no room in the table: its first request is answered 503
  bool triedAgain_ = false;  // room looked for once more, for its first request
  bool awaitingRoom_ = false;  // until room is looked for again
  mcp::WaitTicket streamWait_;  // the open event stream's place among its peer's waits
  bool opened_ = false;  // a whole request head has arrived
  std::chrono::steady_clock::time_point waitingSince_;

  llhttp_t parser_{};
  llhttp_settings_t settings_{};
  mcp::HTTPRequest request_;
  std::string method_, field_, value_, body_;
  size_t headerBytes_ = 0;
  bool inTrailers_ = false;  // past the head: header callbacks now bring trailers
  bool inMessage_ = false;   // a request has begun and isn't whole yet
  bool heard_ = false;       // its client has sent a byte
  // What notePartial() found, for the connection table's thread.
  const std::shared_ptr<std::atomic<bool>> partial_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<int> refusal_;
  std::string badRequestWhy_;  // of a refusal 400
  RequestHeadLines headLines_;
  ChunkSizeLines sizeLines_;
  std::string version_;
  bool keepAlive_ = true;
  bool headOnly_ = false;  // the request being answered is a HEAD

  std::array<char, 16384> readBuffer_{};
  std::string unparsed_;
  std::string outgoing_;
  std::string sending_;
  size_t sent_ = 0;  // of sending_
  std::shared_ptr<mcp::EventStream> stream_;
  bool chunked_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool responding_ = false;
  bool answerStarted_ = false;  // the pending request's answer has begun to be written
  bool peerClosed_ = false;
  bool closeAfterWrite_ = false;
  bool closed_ = false;
};

}  // namespace

void serve(asio::io_context& io, int socket, std::shared_ptr<TLSContext> tls, HTTPLimits limits,
           HTTPResponder responder, std::shared_ptr<ConnectionTable> table, std::string peer) {
  std::make_shared<Connection>(io, socket, std::move(tls), limits, std::move(responder), std::move(table),
                               std::move(peer))
      ->start();
}

}  // namespace nurlo::HTTPConnection
