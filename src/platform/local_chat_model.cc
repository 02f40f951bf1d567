/*
 * Lets an assistant talk to a chat model served over HTTP on this computer's loopback addresses.
 * The configured address is checked once, at construction, and the resulting endpoint is shared
 * with the sessions. Availability comes from a cached answer that a background thread refreshes by
 * asking the server for its list of models; one mutex guards that cache and another the observer.
 * A session keeps its transcript as JSON and sends it whole with each request, runs the tools a
 * reply calls, appends their output and asks again until a reply calls none. Requests go through
 * one helper, which bounds their time and the size of their answer.
 */
#include "platform/local_chat_model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "support/json_reader.h"
#include "support/unicode_text.h"
#include "system/http_client.h"

namespace nurlo {

using nlohmann::json;

// The result of loopbackEndpoint(); a null pointer to one means that no usable address was
// configured.
struct LocalChatModel::Endpoint {
  std::string base;  // without a final "/"
  // Loopback addresses handed to the HTTP client along with the URL, in this order.
  std::vector<std::string> addresses;
};

namespace {

// Bounds one question about the model list, and so how long probe() holds up its caller for the
// network.
constexpr std::chrono::seconds kProbeTimeout{3};
// Requests one respond() may send. If the last reply still calls tools, they are run, but the
// exchange then fails.
constexpr int kMostRounds = 16;

bool isLoopbackIPv4(const std::string& host) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char extra = 0;
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4) return false;
  // %u also takes leading spaces and signs, so the character check is what refuses "127.0.0.+1".
  return a == 127 && b < 256 && c < 256 && d < 256 && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::optional<LocalChatModel::Endpoint> loopbackEndpoint(const std::string& text) {
  std::string base = UnicodeText::trimmed(text);
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The final slashes are gone by now, so that appending "/api/chat" gives no double slash.
  auto url = WebUrl::parse(base);
  if (!url || !url->scheme() || url->hasUserInfo() || !url->port()) return std::nullopt;
  std::string scheme = UnicodeText::lowercased(*url->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string host = UnicodeText::lowercased(url->host());
  // The name is mapped to fixed addresses here, IPv4 first, instead of being left to a name
  // lookup.
  if (host == "localhost") return LocalChatModel::Endpoint{base, {"127.0.0.1", "::1"}};
  if (host == "::1" || isLoopbackIPv4(host)) return LocalChatModel::Endpoint{base, {host}};
  return std::nullopt;
}

// The server's answer; it has until `deadline` to send it, however it sends
// its bytes, and more than `most` bytes of it are not read.
std::expected<HttpResponse, std::string> exchange(const LocalChatModel::Endpoint& endpoint, const std::string& path,
                                                  std::optional<std::string> body,
                                                  std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                                                  size_t most = 10 * 1024 * 1024) {
  auto url = WebUrl::parse(endpoint.base + path);
  if (!url) return std::unexpected("The model server address " + endpoint.base + " is not valid.");
  HttpRequest request{.url = *url, .addresses = endpoint.addresses};
  // Hands back the address and port unchanged, so the connection goes to an address
  // loopbackEndpoint() chose.
  request.connect = [](const std::string& address, uint16_t port) { return FetchEndpoint{address, port}; };
  // A body makes the request a JSON POST; without one the method stays at the request's default.
  if (body) {
    request.method = "POST";
    request.body = std::move(body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("Connection", "close");
  // Rounded up, so that 0.4 ms left becomes 1 ms rather than 0, and held at zero when the deadline
  // has already passed, since a negative time-out has no meaning.
  request.idleTimeout = std::chrono::ceil<std::chrono::milliseconds>(
      std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  request.deadline = deadline;
  request.stop = stop;
  request.bodyLimit = most;
  return HttpClient::send(request);
}

// The member of an object under the key, read in place; null when the value
// is no object or has no such member. Replies are never copied whole.
const json& member(const json& object, const char* key) {
  // One shared null stands for each missing member, so lookups can be chained without checks
  // between them. Otherwise the result points into the object, which must outlive it.
  static const json absent;
  if (!object.is_object()) return absent;
  auto found = object.find(key);
  return found == object.end() ? absent : *found;
}

// The server's own words for a refusal, else its status.
std::string serverError(const HttpResponse& response) {
  auto body = JsonReader::read(response.body);
  if (body) {
    // Two shapes are understood: {"error": "text"} and {"error": {"message": "text"}}. Anything
    // else, including a body that is not JSON, falls through to the status.
    const json& error = member(*body, "error");
    if (error.is_string()) return error.get<std::string>();
    if (const json& message = member(error, "message"); message.is_string()) return message.get<std::string>();
  }
  return "The model server answered with status " + std::to_string(response.status) + ".";
}

// An unreadable list counts as not holding the model, which ask() reports as modelNotReady. A
// configured "m" matches an entry "m" or "m:latest"; a configured "m:small" matches only itself.
bool listsModel(const std::string& tags, const std::string& model) {
  auto read = JsonReader::read(tags);
  if (!read) return false;
  const json& models = member(*read, "models");
  if (!models.is_array()) return false;
  // A name without a tag means the server's "latest".
  std::string tagged = model.find(':') == std::string::npos ? model + ":latest" : model;
  for (const json& entry : models) {
    for (const char* key : {"name", "model"}) {
      const json& name = member(entry, key);
      if (name.is_string() && (name == model || name == tagged)) return true;
    }
  }
  return false;
}

// "300 seconds" reads better as "5 minutes".
std::string spoken(std::chrono::seconds time) {
  // Only whole minutes are converted: 60 gives "1 minute", 90 stays "90 seconds".
  const auto count = time.count();
  if (count >= 60 && count % 60 == 0) return std::to_string(count / 60) + (count == 60 ? " minute" : " minutes");
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

json toolSchema(const LanguageModelTool& tool) {
  // Made explicitly as an object and an array, because a default json is null and a tool without
  // arguments would then send null for both.
  json properties = json::object();
  json required = json::array();
  for (const auto& argument : tool.arguments) {
    const char* type = argument.kind == LanguageModelToolArgument::Kind::boolean ? "boolean" : "string";
    properties[argument.name] = {{"type", type}, {"description", argument.guide}};
    // Each declared argument is marked required, matching checkedArguments(), which refuses a call
    // that lacks one.
    required.push_back(argument.name);
  }
  return {{"type", "function"},
          {"function",
           {{"name", tool.name},
            {"description", tool.description},
            {"parameters", {{"type", "object"}, {"properties", properties}, {"required", required}}}}}};
}

// The arguments of one call when every declared one is there and of its
// kind; else the description of the fault, naming the tool.
std::expected<json, std::string> checkedArguments(const LanguageModelTool& tool, const json& given) {
  // The discarded state is neither null nor an object, so text that fails to parse ends in the
  // "without an object" error instead of passing for an empty set of arguments.
  json read(json::value_t::discarded);  // the arguments, when sent as JSON text
  if (given.is_string()) {
    auto parsed = JsonReader::read(given.get_ref<const std::string&>());
    if (!parsed && parsed.error() == JsonReader::Refusal::tooDeep) {
      return std::unexpected("The model called the tool " + tool.name + " with arguments nested more than " +
                             std::to_string(JsonReader::kDeepestOutside) + " levels deep.");
    }
    if (parsed) read = std::move(*parsed);
  }
  const json none = json::object();
  const json* sent = given.is_string() ? &read : &given;
  // Null, which is also what member() gives for missing arguments, counts as an empty object, so a
  // tool that declares none can be called without them.
  const json& arguments = sent->is_null() ? none : *sent;
  if (!arguments.is_object()) {
    return std::unexpected("The model called the tool " + tool.name + " without an object of arguments.");
  }
  // Only declared arguments are checked; extra ones the model sent are passed on to the tool as
  // they are.
  for (const auto& argument : tool.arguments) {
    bool boolean = argument.kind == LanguageModelToolArgument::Kind::boolean;
    auto found = arguments.find(argument.name);
    if (found == arguments.end()) {
      return std::unexpected("The model called the tool " + tool.name + " without its argument " + argument.name +
                             ".");
    }
    if (boolean ? !found->is_boolean() : !found->is_string()) {
      return std::unexpected("The model called the tool " + tool.name + " with an argument " + argument.name +
                             " that is not " + (boolean ? "true or false." : "text."));
    }
  }
  return arguments;
}

// One conversation. respond() changes the transcript without a lock, so calls on the same session
// must not overlap.
class LocalChatSession : public LanguageModelSession {
 public:
  LocalChatSession(std::shared_ptr<const LocalChatModel::Endpoint> endpoint, std::string model,
                   std::chrono::seconds replyTimeout, const std::string& instructions,
                   std::vector<LanguageModelTool> tools)
      : endpoint_(std::move(endpoint)),
        model_(std::move(model)),
        replyTimeout_(replyTimeout),
        tools_(std::move(tools)) {
    transcript_.push_back({{"role", "system"}, {"content", instructions}});
    // Reads the member, since the parameter of the constructor has already been moved from.
    for (const auto& tool : tools_) schemas_.push_back(toolSchema(tool));
  }

  std::expected<std::string, std::string> respond(const std::string& prompt,
                                                  const LanguageModelExchange& exchange) override {
    if (!endpoint_) return std::unexpected(std::string("No model server on this computer is set up."));
    // The exchange stays in the transcript only when it succeeds.
    const size_t kept = transcript_.size();
    // Counts from the start of the whole exchange: with a 300-second limit and a start 40 seconds
    // ago, this call has 260 seconds left.
    const auto deadline = exchange.began.value_or(std::chrono::steady_clock::now()) + replyTimeout_;
    auto reply = converse(prompt, exchange.stop, deadline);
    // Drops the prompt and everything added after it, so a failed exchange leaves the transcript
    // as it was. What the tools did in the meantime is not undone.
    if (!reply) transcript_.erase(transcript_.begin() + static_cast<std::ptrdiff_t>(kept), transcript_.end());
    return reply;
  }

 private:
  // Adds the prompt and what follows it to the transcript, round by round,
  // until the model replies without calling a tool.
  std::expected<std::string, std::string> converse(const std::string& prompt, std::stop_token stop,
                                                   std::chrono::steady_clock::time_point deadline) {
    transcript_.push_back({{"role", "user"}, {"content", prompt}});
    // What the replies of one call may come to: as much as the conversation
    // sent, so a server that answers every round with megabytes of calls
    // never run costs one reading of that much, not sixteen.
    size_t room = LocalChatModel::kLargestRequest;
    for (int round = 0; round < kMostRounds; ++round) {
      // Built anew each round, because the transcript has grown by the last reply and its tool
      // outputs.
      std::string request = requestBody();
      if (request.size() > LocalChatModel::kLargestRequest) {
        return std::unexpected("The conversation exceeded the " +
                               std::to_string(LocalChatModel::kLargestRequest / (1024 * 1024)) +
                               " MiB the assistant sends its model at most. Start a new one.");
      }
      // Tools run between rounds and use up the same time, so the deadline may have passed before
      // anything is sent.
      if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(unfinished());
      // The one byte beyond the room tells a reply that exactly fills it from one that is too
      // long: with 100 bytes left, up to 101 are read, and 101 is refused below.
      auto response = exchange(*endpoint_, "/api/chat", std::move(request), deadline, stop, room + 1);
      // However its time went (a reply that never ends, tool calls, an
      // earlier try), the server was reached and did not finish within it.
      if (!response && std::chrono::steady_clock::now() >= deadline) return std::unexpected(unfinished());
      if (!response) return std::unexpected("The model server could not be reached: " + response.error());
      if (response->status != 200) return std::unexpected(serverError(*response));
      // Said in words of its own: the assistant reads "exceeded" as the
      // model's context running out, which this is not.
      if (response->body.size() > room) {
        return std::unexpected("The model's replies to one request came to more than the " +
                               std::to_string(LocalChatModel::kLargestRequest / (1024 * 1024)) +
                               " MiB the assistant reads of them. Ask for a shorter answer.");
      }
      // Cannot wrap around, as a body larger than the room has just been refused.
      room -= response->body.size();
      auto body = JsonReader::read(response->body);
      if (!body && body.error() == JsonReader::Refusal::tooDeep) {
        return std::unexpected("The model server's reply nests more than " +
                               std::to_string(JsonReader::kDeepestOutside) + " levels deep.");
      }
      // The pointers and references from here on point into body, which has to live until this
      // round's calls have run.
      const json* message = body ? &member(*body, "message") : nullptr;
      if (!message || !message->is_object()) {
        return std::unexpected(std::string("The model server's reply holds no message."));
      }
      const json& text = member(*message, "content");
      // A reply that calls tools may carry no text; it then counts as empty.
      const std::string content = text.is_string() ? text.get<std::string>() : "";
      const json& calls = member(*message, "tool_calls");
      // No calls means this is the final reply, and the only way the loop succeeds.
      if (!calls.is_array() || calls.empty()) {
        transcript_.push_back({{"role", "assistant"}, {"content", content}});
        return content;
      }
      // Only the calls that run go into the transcript, so a reply asking
      // for thousands costs no more than one asking for a few.
      const size_t taken = std::min(calls.size(), LocalChatModel::kMostCallsPerReply);
      json ran = json::array();
      // Copied rather than moved, because the loop below still reads the calls.
      for (size_t i = 0; i < taken; ++i) ran.push_back(calls[i]);
      transcript_.push_back({{"role", "assistant"}, {"content", content}, {"tool_calls", std::move(ran)}});
      for (size_t i = 0; i < taken; ++i) {
        const json& call = calls[i];
        auto output = run(call);
        // A call that cannot be run ends the whole exchange; the model is not asked to correct it.
        if (!output) return std::unexpected(output.error());
        // run() succeeded, so the name is known to be a string and get_ref cannot throw.
        const std::string& name = member(member(call, "function"), "name").get_ref<const std::string&>();
        transcript_.push_back({{"role", "tool"}, {"content", std::move(*output)}, {"tool_name", name}});
        // Checked after each tool, so that a cancelled exchange doesn't go on to the remaining
        // calls.
        if (stop.stop_requested()) return std::unexpected(std::string("cancelled"));
      }
      // Tells the model which calls were left out, so that it doesn't wait for their output or
      // take them as done.
      if (calls.size() > taken) transcript_.push_back({{"role", "tool"}, {"content", notRun(calls.size() - taken)}});
    }
    return std::unexpected("The model called tools " + std::to_string(kMostRounds) + " times without replying.");
  }

  // The request of the next round, which carries the whole transcript; the
  // transcript is lent to it rather than copied.
  std::string requestBody() {
    json request = {{"model", model_}, {"stream", false}};
    request["messages"] = std::move(transcript_);
    if (!schemas_.empty()) request["tools"] = schemas_;
    // Invalid UTF-8, say in a tool's output, is replaced instead of throwing. A throw here would
    // also skip the next line and leave the session without its transcript.
    std::string body = request.dump(-1, ' ', false, json::error_handler_t::replace);
    transcript_ = std::move(request["messages"]);
    return body;
  }

  std::string unfinished() const {
    return "The model server did not finish its reply within " + spoken(replyTimeout_) + ".";
  }

  // With one call left out the text reads "the other 1 was not", with three "the other 3 were
  // not".
  static std::string notRun(size_t count) {
    const std::string most = std::to_string(LocalChatModel::kMostCallsPerReply);
    return "Only the first " + most + " tool calls of a reply are run, so the other " + std::to_string(count) +
           (count == 1 ? " was" : " were") + " not. Call at most " + most + " tools at a time.";
  }

  // Finds the tool by its exact name, the first one winning if two share it, and calls it only
  // with arguments that passed checkedArguments(), as the tool's contract demands.
  std::expected<std::string, std::string> run(const json& call) {
    const json& function = member(call, "function");
    const json& named = member(function, "name");
    if (!named.is_string()) return std::unexpected(std::string("The model called a tool without naming it."));
    const std::string& name = named.get_ref<const std::string&>();
    for (const auto& tool : tools_) {
      if (tool.name != name) continue;
      auto arguments = checkedArguments(tool, member(function, "arguments"));
      if (!arguments) return std::unexpected(arguments.error());
      return tool.call(*arguments);
    }
    return std::unexpected("The model called the tool " + name + ", which it was not given.");
  }

  // Null when no usable address is set up; respond() then fails before touching the transcript.
  std::shared_ptr<const LocalChatModel::Endpoint> endpoint_;
  std::string model_;
  // Covers a whole exchange with all its rounds, not a single request.
  std::chrono::seconds replyTimeout_;
  std::vector<LanguageModelTool> tools_;
  json schemas_ = json::array();
  // Starts with the system message and grows by successful exchanges. It is briefly empty while
  // requestBody() has lent it out.
  json transcript_ = json::array();
};

}  // namespace

LocalChatModel::Settings LocalChatModel::settingsFromEnvironment() {
  Settings settings;
  // An endpoint variable that is set but empty still replaces the default and so turns the model
  // off, whereas an empty model name is ignored.
  if (const char* endpoint = std::getenv("NURLO_ASSISTANT_ENDPOINT")) settings.endpoint = endpoint;
  if (const char* model = std::getenv("NURLO_ASSISTANT_MODEL"); model != nullptr && *model != '\0') {
    settings.model = model;
  }
  return settings;
}

LocalChatModel::LocalChatModel(Settings settings) : settings_(std::move(settings)) {
  if (auto endpoint = loopbackEndpoint(settings_.endpoint)) {
    // Shared ownership lets a session keep using the endpoint after this object is gone. A refused
    // address leaves the pointer null.
    endpoint_ = std::make_shared<const Endpoint>(std::move(*endpoint));
  }
}

LocalChatModel::~LocalChatModel() {
  // Declared outside the locked block so that its destructor waits after the lock is released. The
  // probe takes the same mutex in remember(), so waiting with it held would block both for good.
  std::jthread prober;
  {
    MutexLock lock(mutex_);
    prober = std::move(prober_);
  }
  // jthread's destructor asks the probe to stop and waits for it.
}

// The answers that need no server: no address given, or one that loopbackEndpoint() refused. None
// means endpoint_ is set, which ask() relies on.
std::optional<LanguageModelAvailability> LocalChatModel::settledAvailability() const {
  if (UnicodeText::trimmed(settings_.endpoint).empty()) return LanguageModelAvailability::notEnabled;
  if (!endpoint_) return LanguageModelAvailability::unavailable;
  return std::nullopt;
}

LanguageModelAvailability LocalChatModel::availability() {
  if (auto settled = settledAvailability()) return *settled;
  MutexLock lock(mutex_);
  bool stale = !probed_ || std::chrono::steady_clock::now() - probedAt_ >= kProbeLifetime;
  // While a probe is under way no second one is started, and callers get the previous answer, or
  // unavailable before the first.
  if (stale && !probing_) probeInBackground();
  return probed_.value_or(LanguageModelAvailability::unavailable);
}

// Must be called with mutex_ held, as it changes probing_ and prober_.
void LocalChatModel::probeInBackground() {
  probing_ = true;
  if (prober_.joinable()) prober_.join();  // it has finished: probing_ was off
  prober_ = std::jthread([this](std::stop_token stop) { remember(ask(stop), true, stop); });
}

// Asks the server on the caller's thread and waits for the answer, unlike availability(). The
// result refreshes the same cache and may call the observer before this returns.
LanguageModelAvailability LocalChatModel::probe() {
  if (auto settled = settledAvailability()) return *settled;
  LanguageModelAvailability found = ask({});
  remember(found, false, {});
  return found;
}

// Runs without a lock, since it may block for the full probe time-out. A server that answers but
// doesn't list the model gives modelNotReady; failing to answer with status 200 gives unavailable.
LanguageModelAvailability LocalChatModel::ask(std::stop_token stop) const {
  auto tags = exchange(*endpoint_, "/api/tags", std::nullopt, std::chrono::steady_clock::now() + kProbeTimeout, stop);
  if (!tags || tags->status != 200) return LanguageModelAvailability::unavailable;
  return listsModel(tags->body, settings_.model) ? LanguageModelAvailability::available
                                                 : LanguageModelAvailability::modelNotReady;
}

void LocalChatModel::remember(LanguageModelAvailability found, bool background, std::stop_token stop) {
  bool changed = false;
  {
    MutexLock lock(mutex_);
    changed = probed_ != found;
    probed_ = found;
    probedAt_ = std::chrono::steady_clock::now();
    // Only the background probe clears the flag. A probe() finishing meanwhile must not, or
    // another background probe could be started while the first is still running.
    if (background) probing_ = false;
  }
  // The cache lock is released by now, so an observer can call availability(). A stop request
  // means the model is being destroyed, and the observer is then left alone.
  if (!changed || stop.stop_requested()) return;
  // Held during the call, so onAvailabilityChange() on another thread returns only once a running
  // observer has finished, and the old one is not called after that.
  MutexLock lock(observerMutex_);
  if (observer_) observer_();
}

void LocalChatModel::onAvailabilityChange(std::function<void()> observer) {
  MutexLock lock(observerMutex_);
  observer_ = std::move(observer);
}

std::unique_ptr<LanguageModelSession> LocalChatModel::makeSession(const std::string& instructions,
                                                                  std::vector<LanguageModelTool> tools) {
  // A session is made even without a usable endpoint; the error then comes from its respond().
  return std::make_unique<LocalChatSession>(endpoint_, settings_.model, settings_.replyTimeout, instructions,
                                            std::move(tools));
}

}  // namespace nurlo
