#pragma once

// A JSON text written straight into one string, for the large replies (the
// workspace, chapter bodies): no tree of values is built and each stored
// text is escaped once, in place. The output is byte for byte what
// nlohmann::json's compact dump gives for the same values, as long as
// objects are written with their keys in ascending order.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace penwold::http {

class JsonWriter {
public:
    explicit JsonWriter(std::size_t reserve = 0) { out_.reserve(reserve); }

    JsonWriter& begin_object() {
        comma();
        out_.push_back('{');
        first_ = true;
        return *this;
    }
    JsonWriter& end_object() {
        out_.push_back('}');
        first_ = false;
        return *this;
    }
    JsonWriter& begin_array() {
        comma();
        out_.push_back('[');
        first_ = true;
        return *this;
    }
    JsonWriter& end_array() {
        out_.push_back(']');
        first_ = false;
        return *this;
    }

    // A key inside an object; the value follows.
    JsonWriter& key(std::string_view name) {
        comma();
        append_string(name);
        out_.push_back(':');
        first_ = true; // no comma before the value
        return *this;
    }

    JsonWriter& string(std::string_view text) {
        comma();
        append_string(text);
        return *this;
    }
    JsonWriter& integer(std::int64_t value) {
        comma();
        out_ += std::to_string(value);
        return *this;
    }
    JsonWriter& boolean(bool value) {
        comma();
        out_ += value ? "true" : "false";
        return *this;
    }
    JsonWriter& null() {
        comma();
        out_ += "null";
        return *this;
    }
    // A value already written as JSON text.
    JsonWriter& raw(std::string_view json) {
        comma();
        out_ += json;
        return *this;
    }
    JsonWriter& value(const nlohmann::json& v) {
        return raw(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    template <class T>
    JsonWriter& member(std::string_view name, const T& v) {
        key(name);
        write(v);
        return *this;
    }

    std::string& text() { return out_; }
    std::string take() { return std::move(out_); }

private:
    void write(std::string_view v) { string(v); }
    void write(const std::string& v) { string(v); }
    void write(const char* v) { string(v); }
    void write(std::int64_t v) { integer(v); }
    void write(bool v) { boolean(v); }
    void write(std::nullptr_t) { null(); }
    void write(const nlohmann::json& v) { value(v); }

    void comma() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }
    void append_string(std::string_view text);

    std::string out_;
    bool first_ = true;
};

} // namespace penwold::http
