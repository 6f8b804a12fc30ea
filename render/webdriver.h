// SPDX-License-Identifier: MIT
// Just enough of HTTP and base64 to drive a W3C WebDriver server on this
// machine (one request per connection, answers read whole), and of
// Marionette, Firefox's own remote protocol, which speaks the same commands
// as length-prefixed JSON over one connection. JSON is nlohmann-json's,
// parsed without exceptions: text that is not JSON comes back discarded.
#ifndef MOSARO_RENDER_WEBDRIVER_H
#define MOSARO_RENDER_WEBDRIVER_H

#include <string>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

struct http_reply {
    int status = 0;   // the HTTP status code
    std::string body; // de-chunked
};

// Sends method path with body (JSON, or empty) to 127.0.0.1:port and reads
// the answer. Returns false, with the reason in error, when nothing whole came
// back within seconds.
bool http_request(int port, const std::string &method, const std::string &path,
                  const std::string &body, int seconds, http_reply &reply, std::string &error);

// Connects to a Marionette server on 127.0.0.1:port and reads its greeting.
// Returns the socket in sock, or false with the reason in error.
bool marionette_connect(int port, int seconds, int &sock, std::string &error);

// Sends the command [0, id, name, params] (params: a JSON object) and reads
// its answer [1, id, error, result]: the result in result, or false with the
// error's message, or what went wrong, in error.
bool marionette_call(int sock, int id, const std::string &name, const json &params, int seconds,
                     json &result, std::string &error);

// JSON text as it goes on the wire: bytes that are not UTF-8 become U+FFFD
// instead of ending the run.
std::string json_text(const json &value);

// The JSON of text; a discarded value when it is none.
json parse_json(const std::string &text);

// The member name of object, or nullptr when object is no object or lacks it.
const json *json_member(const json &object, const char *name);

// The string member name of object; "" when there is none.
std::string json_string(const json &object, const char *name);

// Decodes standard base64 (padding optional, whitespace skipped).
bool decode_base64(const std::string &text, std::string &bytes);

#endif
