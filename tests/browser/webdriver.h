// SPDX-License-Identifier: MIT
// Just enough of HTTP, JSON and base64 to drive a W3C WebDriver server on
// this machine (one request per connection, answers read whole), and of
// Marionette, Firefox's own remote protocol, which speaks the same commands
// as length-prefixed JSON over one connection.
#ifndef MOSARO_TESTS_WEBDRIVER_H
#define MOSARO_TESTS_WEBDRIVER_H

#include <string>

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
// its answer [1, id, error, result]: result's JSON in result, or false with
// the error's message, or what went wrong, in error.
bool marionette_call(int sock, int id, const std::string &name, const std::string &params,
                     int seconds, std::string &result, std::string &error);

// The string value of the first "name": "..." in json, unescaped; false when
// there is none.
bool json_string_field(const std::string &json, const std::string &name, std::string &value);

// The number value of the first "name": 123 in json; false when there is none.
bool json_number_field(const std::string &json, const std::string &name, double &value);

// text as a JSON string, quotes included.
std::string json_quote(const std::string &text);

// Decodes standard base64 (padding optional, whitespace skipped).
bool decode_base64(const std::string &text, std::string &bytes);

#endif
