#include "mcp/server.h"

namespace nurlo::mcp {
namespace {

std::string wire(const Value& value) { return value.dump(-1, ' ', false, Value::error_handler_t::replace); }

}  // namespace

std::shared_ptr<Server> Server::make(Implementation info, std::string instructions, Capabilities capabilities,
                                     Configuration configuration) {
  return std::shared_ptr<Server>(
      new Server(std::move(info), std::move(instructions), capabilities, configuration));
}

Server::Server(Implementation info, std::string instructions, Capabilities capabilities, Configuration configuration)
    : info_(std::move(info)),
      instructions_(std::move(instructions)),
      capabilities_(capabilities),
      configuration_(configuration) {}

Server::~Server() {
  if (receiveThread_.joinable()) {
    if (receiveThread_.get_id() == std::this_thread::get_id()) receiveThread_.detach();
    else receiveThread_.join();
  }
}

void Server::registerHandler(std::string method, Handler handler, bool concurrent) {
  routes_[std::move(method)] = Route{std::move(handler), concurrent};
}

void Server::setInitializeHook(InitializeHook hook) { initializeHook_ = std::move(hook); }

Value Server::capabilitiesJson() const {
  Value capabilities = Value::object();
  if (capabilities_.tools) capabilities["tools"] = {{"listChanged", capabilities_.toolsListChanged}};
  if (capabilities_.resources) {
    capabilities["resources"] = {{"subscribe", capabilities_.resourcesSubscribe},
                                 {"listChanged", capabilities_.resourcesListChanged}};
  }
  return capabilities;
}

Value Server::initializeResult(const Value& params) {
  if (!params.is_object()) throw JsonRpc::Error{JsonRpc::kInvalidParams, "Invalid params", std::nullopt};
  std::string requested = params.value("protocolVersion", "");
  ClientInfo client;
  if (auto info = params.find("clientInfo"); info != params.end() && info->is_object()) {
    client.name = info->value("name", "");
    client.version = info->value("version", "");
  }
  Value clientCapabilities = params.value("capabilities", Value::object());
  if (initializeHook_) initializeHook_(client, clientCapabilities);
  initialized_ = true;
  Value result = {
      {"protocolVersion", isSupportedProtocolVersion(requested) ? requested : std::string(kLatestProtocolVersion)},
      {"capabilities", capabilitiesJson()},
      {"serverInfo", info_},
  };
  if (!instructions_.empty()) result["instructions"] = instructions_;
  return result;
}

void Server::handleText(std::string_view text, const Reply& reply) {
  Value message = Value::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) {
    reply(JsonRpc::error(nullptr, JsonRpc::kParseError, "Parse error"));
    return;
  }
  handle(message, reply);
}

void Server::handle(const Value& message, const Reply& reply) {
  if (!message.is_array()) {
    handleOne(message, [reply](std::optional<Value> answer) {
      if (answer) reply(std::move(*answer));
    });
    return;
  }
  if (message.empty()) {
    reply(JsonRpc::error(nullptr, JsonRpc::kInvalidRequest, "Invalid Request"));
    return;
  }
  // A batch is answered with one array once every member has been handled.
  struct Batch {
    std::mutex mutex;
    size_t remaining;
    Value answers = Value::array();
  };
  auto batch = std::make_shared<Batch>();
  batch->remaining = message.size();
  for (const auto& member : message) {
    handleOne(member, [batch, reply](std::optional<Value> answer) {
      Value answers;
      {
        std::lock_guard lock(batch->mutex);
        if (answer) batch->answers.push_back(std::move(*answer));
        if (--batch->remaining > 0) return;
        answers = std::move(batch->answers);
      }
      if (!answers.empty()) reply(std::move(answers));
    });
  }
}

void Server::handleOne(const Value& message, const std::function<void(std::optional<Value>)>& done) {
  switch (JsonRpc::classify(message)) {
    case JsonRpc::Kind::invalid: {
      Value id = message.is_object() ? message.value("id", Value()) : Value();
      if (!(id.is_string() || id.is_number())) id = nullptr;
      done(JsonRpc::error(id, JsonRpc::kInvalidRequest, "Invalid Request"));
      return;
    }
    case JsonRpc::Kind::response:
    case JsonRpc::Kind::notification:
      // Notifications (initialized, cancelled, progress) need no answer here.
      done(std::nullopt);
      return;
    case JsonRpc::Kind::request:
      break;
  }

  const Value& id = message["id"];
  const std::string method = message["method"].get<std::string>();
  const Value params = message.value("params", Value::object());

  auto answer = [&](const Handler& handler) -> Value {
    try {
      return JsonRpc::result(id, handler(params));
    } catch (const JsonRpc::Error& failure) {
      return JsonRpc::error(id, failure.code, failure.message, failure.data);
    } catch (const std::exception& failure) {
      return JsonRpc::error(id, JsonRpc::kInternalError, failure.what());
    }
  };

  if (method == "initialize") {
    done(answer([this](const Value& p) { return initializeResult(p); }));
    return;
  }
  if (method == "ping") {
    done(JsonRpc::result(id, Value::object()));
    return;
  }
  if (configuration_.strict && !initialized_) {
    done(JsonRpc::error(id, JsonRpc::kInvalidRequest, "Server not initialized"));
    return;
  }
  auto route = routes_.find(method);
  if (route == routes_.end()) {
    done(JsonRpc::error(id, JsonRpc::kMethodNotFound, "Method not found: " + method));
    return;
  }
  if (!route->second.concurrent) {
    done(answer(route->second.handler));
    return;
  }
  {
    std::lock_guard lock(inFlightMutex_);
    ++inFlight_;
  }
  std::thread([self = shared_from_this(), handler = route->second.handler, id, params, done] {
    Value reply;
    try {
      reply = JsonRpc::result(id, handler(params));
    } catch (const JsonRpc::Error& failure) {
      reply = JsonRpc::error(id, failure.code, failure.message, failure.data);
    } catch (const std::exception& failure) {
      reply = JsonRpc::error(id, JsonRpc::kInternalError, failure.what());
    }
    done(std::move(reply));
    {
      std::lock_guard lock(self->inFlightMutex_);
      --self->inFlight_;
    }
    self->inFlightDone_.notify_all();
  }).detach();
}

void Server::start(std::shared_ptr<Transport> transport, InitializeHook hook) {
  if (hook) initializeHook_ = std::move(hook);
  transport_ = std::move(transport);
  receiveThread_ = std::thread([this, transport = transport_] {
    transport->receive([this, transport](std::string_view text) {
      handleText(text, [transport](Value reply) { transport->send(wire(reply)); });
    });
  });
}

void Server::waitUntilCompleted() {
  if (receiveThread_.joinable() && receiveThread_.get_id() != std::this_thread::get_id()) receiveThread_.join();
  std::unique_lock lock(inFlightMutex_);
  inFlightDone_.wait(lock, [this] { return inFlight_ == 0; });
}

void Server::stop() {
  if (transport_) transport_->close();
  waitUntilCompleted();
}

}  // namespace nurlo::mcp
