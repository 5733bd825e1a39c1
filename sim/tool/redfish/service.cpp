// SPDX-License-Identifier: Apache-2.0
// The Redfish service's HTTP side (see service.h): routing, the checks every
// request passes first (credentials, query), Redfish error bodies, and the
// Server-Sent Events of the event service.
#include "redfish/service.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "redfish/event_payload.h"
#include "redfish/resources.h"
#include "store/store_client.h"
#include "views/redfish_view.h"
#include "views/text_escape.h"

namespace simtool::redfish {
namespace {

using json = nlohmann::ordered_json;

constexpr const char *kBase = "Base.1.22.";

struct Error {
    int status;
    const char *message_id;  // without the registry prefix
    std::string message;
    std::vector<std::string> args = {};
};

void set_error(httplib::Response &res, const Error &e) {
    const std::string id = std::string(kBase) + e.message_id;
    // The message may quote what the client sent, which need not be UTF-8.
    const std::string message = escape_invalid_utf8(e.message);
    std::vector<std::string> args;
    for (const std::string &arg : e.args) args.push_back(escape_invalid_utf8(arg));
    json info = {{"@odata.type", "#Message.v1_3_0.Message"},
                 {"MessageId", id},
                 {"Message", message},
                 {"MessageArgs", args},
                 {"MessageSeverity", e.status >= 500 ? "Critical" : "Warning"}};
    const json body = {
        {"error",
         {{"code", id}, {"message", message}, {"@Message.ExtendedInfo", json::array({info})}}}};
    res.status = e.status;
    res.set_content(body.dump(2) + "\n", "application/json;charset=utf-8");
}

void set_not_allowed(httplib::Response &res) {
    res.set_header("Allow", "GET, HEAD");
    set_error(res,
              {405, "OperationNotAllowed", "The HTTP method is not allowed on this resource."});
}

// What every Redfish response carries.
void set_common_headers(httplib::Response &res) {
    res.set_header("OData-Version", "4.0");
    res.set_header("Cache-Control", "no-store");
}

// The collection expansion a request asks for; throws Error for a query
// this service does not take.
Expand expand_of(const httplib::Request &req) {
    Expand expand = Expand::kNone;
    for (const auto &[name, value] : req.params) {
        if (name != "$expand") {
            if (!name.empty() && name[0] == '$')
                throw Error{501, "QueryNotSupported",
                            "Querying is not supported by the "
                            "implementation."};
            continue;  // not a Redfish query parameter: ignored, as the standard asks
        }
        static const char *const kAccepted[] = {
            ".", "*", "~", ".($levels=1)", "*($levels=1)", "~($levels=1)"};
        if (std::find(std::begin(kAccepted), std::end(kAccepted), value) == std::end(kAccepted))
            throw Error{400,
                        "QueryParameterValueFormatError",
                        "The value '" + value +
                            "' for the parameter $expand is not a format "
                            "that the parameter can accept.",
                        {value, "$expand"}};
        expand = Expand::kMembers;
    }
    return expand;
}

// The path's segments, split where the client put a '/': the target as
// sent, before its %2F are decoded.
std::vector<std::string> segments_of(const httplib::Request &req) {
    return req.target.empty() ? path_segments(req.path, false) : path_segments(req.target);
}

class Service {
  public:
    explicit Service(const ServiceSettings &settings) : settings_(settings) {}

    void route(httplib::Server &server) {
        server.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            set_common_headers(res);
            if (authorised(req)) return httplib::Server::HandlerResponse::Unhandled;
            res.set_header("WWW-Authenticate", "Basic realm=\"ipmi-redis-sim\"");
            set_error(res, {401, "NoValidSession",
                            "There is no valid session established with the "
                            "implementation."});
            return httplib::Server::HandlerResponse::Handled;
        });
        server.Get(kSseUri, [this](const httplib::Request &req, httplib::Response &res) {
            events(req, res);
        });
        server.Get(".*",
                   [this](const httplib::Request &req, httplib::Response &res) { get(req, res); });
        const auto not_allowed = [](const httplib::Request &, httplib::Response &res) {
            set_not_allowed(res);
        };
        server.Post(".*", not_allowed);
        server.Put(".*", not_allowed);
        server.Patch(".*", not_allowed);
        server.Delete(".*", not_allowed);
        server.Options(".*", not_allowed);
        // What the library refuses before any handler (a body too large, a
        // request it cannot parse) still gets a Redfish body.
        server.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
            if (!res.body.empty()) return;
            // A write without a body is refused by the library before it
            // is routed; whatever it carries, this service does not write.
            if (res.status == 400 && req.method != "GET" && req.method != "HEAD") {
                set_not_allowed(res);
            } else if (res.status == 413) {
                set_error(res, {413, "PayloadTooLarge",
                                "The supplied payload exceeds the maximum size supported by "
                                "the service."});
            } else if (res.status == 404) {
                set_error(res, {404,
                                "ResourceMissingAtURI",
                                "The resource at the URI '" + req.path + "' was not found.",
                                {req.path}});
            } else {
                set_error(res, {res.status, "GeneralError", "A general error has occurred."});
            }
        });
    }

    void stop() { stopping_ = true; }

  private:
    bool authorised(const httplib::Request &req) const {
        if (!settings_.credentials) return true;
        // The service root is open to all, as Redfish has it, so a client
        // can find the service before it logs in; it holds nothing of the store.
        const std::vector<std::string> segments = segments_of(req);
        if (segments.size() <= 2 && (segments.empty() || segments[0] == "redfish") &&
            (segments.size() < 2 || segments[1] == "v1"))
            return true;
        return settings_.credentials->accepts(req.get_header_value("Authorization"));
    }

    void get(const httplib::Request &req, httplib::Response &res) {
        try {
            const Expand expand = expand_of(req);
            const std::vector<std::string> segments = segments_of(req);
            // The service's own resources say nothing of the store: no read.
            std::optional<json> doc = resource(StoreView(), settings_.platform, segments, expand);
            if (!doc || store_resource(segments)) {
                StoreClient store(settings_.store_socket);
                doc = resource(read_store_view(store, settings_.platform.catalog,
                                               view_parts(segments, expand)),
                               settings_.platform, segments, expand);
            }
            if (!doc) {
                set_error(res, {404,
                                "ResourceMissingAtURI",
                                "The resource at the URI '" + req.path + "' was not found.",
                                {req.path}});
                return;
            }
            res.set_content(doc->dump(2) + "\n", "application/json;charset=utf-8");
        } catch (const Error &e) {
            set_error(res, e);
        } catch (const std::exception &) {
            // The store is down, hung or answered what the view cannot read.
            res.set_header("Retry-After", "5");
            set_error(res, {503,
                            "ServiceTemporarilyUnavailable",
                            "The service is temporarily unavailable.  Retry in 5 seconds.",
                            {"5"}});
        }
    }

    void events(const httplib::Request &req, httplib::Response &res) {
        std::string after = req.get_header_value("Last-Event-ID");
        if (!after.empty() && !is_stream_id(after)) {
            set_error(res, {400,
                            "QueryParameterValueFormatError",
                            "The value '" + after +
                                "' for the parameter Last-Event-ID is not "
                                "a format that the parameter can accept.",
                            {after, "Last-Event-ID"}});
            return;
        }
        if (++streams_ > kMaxEventStreams) {
            --streams_;
            res.set_header("Retry-After", "5");
            set_error(res, {503,
                            "ServiceTemporarilyUnavailable",
                            "The service is temporarily unavailable.  Retry in 5 seconds.",
                            {"5"}});
            return;
        }
        auto stream = std::make_shared<EventFeed>(settings_, after);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, stream](std::size_t, httplib::DataSink &sink) {
                return !stopping_ && stream->next(sink);
            },
            [this](bool) { --streams_; });
    }

    // One client's place in the stream, and its own store connection,
    // opened again after a failure so that a store restart only pauses it.
    class EventFeed {
      public:
        EventFeed(const ServiceSettings &settings, std::string after)
            : settings_(settings), after_(std::move(after)) {}

        // Writes what came within about a second; false when the client is gone.
        bool next(httplib::DataSink &sink) {
            if (!sink.is_writable()) return false;
            try {
                if (!store_) store_ = std::make_unique<StoreClient>(settings_.store_socket);
                // A client that gives no Last-Event-ID gets what comes
                // after it connected.
                if (after_.empty()) after_ = newest_event_id(*store_, settings_.events_key);
                for (const EventEntry &entry :
                     wait_events(*store_, settings_.events_key, after_, event_block_ms())) {
                    const std::string text =
                        "id: " + entry.id + "\ndata: " + event_payload(entry).dump() + "\n\n";
                    if (!sink.write(text.data(), text.size())) return false;
                    after_ = entry.id;
                }
                idle_ = 0;
            } catch (const std::exception &) {
                store_.reset();
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            // A comment now and then finds a client that went away.
            if (++idle_ >= 10) {
                idle_ = 0;
                static constexpr char kKeepAlive[] = ":\n\n";
                if (!sink.write(kKeepAlive, sizeof kKeepAlive - 1)) return false;
            }
            return true;
        }

      private:
        const ServiceSettings &settings_;
        std::string after_;
        std::unique_ptr<StoreClient> store_;
        int idle_ = 0;
    };

    const ServiceSettings &settings_;
    std::atomic<int> streams_{0};
    std::atomic<bool> stopping_{false};
};

}  // namespace

void serve(const ServiceSettings &settings,
           const std::function<void(const std::string &, int)> &ready,
           const std::function<bool()> &stop_requested) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server.set_read_timeout(kIoTimeoutSeconds, 0);
    server.set_write_timeout(kIoTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kIoTimeoutSeconds);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(kMaxPayload);
    // Small responses go out at once, not after the peer's delayed ACK.
    server.set_tcp_nodelay(true);
    Service service(settings);
    service.route(server);

    const int port = settings.port == 0
                         ? server.bind_to_any_port(settings.host)
                         : (server.bind_to_port(settings.host, settings.port) ? settings.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot listen on " + settings.host + ":" +
                                 std::to_string(settings.port));
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done && !stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        service.stop();
        server.stop();
    });
    ready(settings.host, port);
    server.listen_after_bind();
    done = true;
    watcher.join();
}

}  // namespace simtool::redfish
