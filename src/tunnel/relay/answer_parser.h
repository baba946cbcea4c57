// The parser of a site's answers. Beast's own message parser sorts every
// field into a case-insensitive tree as it comes, which was a tenth of the
// relay's instructions per small answer; the relay only walks an answer's
// fields in order, so they are kept flat here, in one string, as the lines
// the relay writes them in. Included only by the relay's own sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

namespace tunnel {

// One field of an answer, as Beast's field sets show theirs.
class AnswerField {
 public:
  AnswerField(boost::beast::http::field name, std::string_view line, std::size_t nameLength)
      : name_(name), line_(line), nameLength_(nameLength) {}
  boost::beast::http::field name() const { return name_; }
  std::string_view name_string() const { return line_.substr(0, nameLength_); }
  std::string_view value() const { return line_.substr(nameLength_ + 2, line_.size() - nameLength_ - 4); }
  // "Name: value\r\n"; the lines of an answer's fields follow each other.
  std::string_view line() const { return line_; }

 private:
  boost::beast::http::field name_;
  std::string_view line_;
  std::size_t nameLength_;
};

// What the parser has read of one answer: its status line, its fields in
// order, and where its body goes (as with Beast's buffer_body).
class SiteAnswer {
 public:
  int result_int() const { return status_; }
  unsigned version() const { return version_; }
  std::string_view reason() const { return std::string_view(text_).substr(0, reasonLength_); }
  // Every field's line, in order.
  std::string_view fieldLines() const { return std::string_view(text_).substr(reasonLength_); }
  boost::beast::http::buffer_body::value_type& body() { return body_; }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class AnswerParser;
  struct Stored {
    boost::beast::http::field name;
    std::size_t at, nameLength, lineLength;
  };

  int status_ = 0;
  unsigned version_ = 0;
  std::size_t reasonLength_ = 0;
  std::string text_;  // the reason, then each field's line
  std::vector<Stored> stored_;
  std::vector<AnswerField> fields_;  // views into text_, made once the header is whole
  boost::beast::http::buffer_body::value_type body_;
};

class AnswerParser : public boost::beast::http::basic_parser<false> {
 public:
  // Room kept from one answer for the next; a larger header's goes with it.
  static constexpr std::size_t kKeptRoom = 16 * 1024;

  AnswerParser() = default;
  // Starts on the room an earlier answer's parser left.
  explicit AnswerParser(SiteAnswer&& room) {
    if (room.text_.capacity() <= kKeptRoom) m_.text_ = std::move(room.text_);
    if (room.stored_.capacity() <= kKeptRoom / 64) {
      m_.stored_ = std::move(room.stored_);
      m_.fields_ = std::move(room.fields_);
    }
    m_.text_.clear();
    m_.stored_.clear();
    m_.fields_.clear();
  }

  SiteAnswer& get() { return m_; }
  const SiteAnswer& get() const { return m_; }
  SiteAnswer release() { return std::move(m_); }

 private:
  using error_code = boost::beast::error_code;
  using beast_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, beast_view, beast_view, int, error_code&) override {}

  void on_response_impl(int code, beast_view reason, int version, error_code&) override {
    m_.status_ = code;
    m_.version_ = static_cast<unsigned>(version);
    m_.text_.assign(reason.data(), reason.size());
    m_.reasonLength_ = reason.size();
  }

  void on_field_impl(boost::beast::http::field name, beast_view text, beast_view rawValue, error_code& ec) override {
    // A chunked body's trailers: the relay passes none of them, and adding
    // them would move the text the header's fields point into.
    if (is_header_done()) return;
    std::string_view value(rawValue.data(), rawValue.size());
    // Beast's field sets refuse a name or value this long; so does the relay.
    constexpr std::size_t most = std::numeric_limits<std::uint16_t>::max() - 2;
    if (text.size() > most || value.size() > most) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    m_.stored_.push_back({name, m_.text_.size(), text.size(), text.size() + value.size() + 4});
    m_.text_.append(text.data(), text.size()).append(": ", 2).append(value).append("\r\n", 2);
  }

  void on_header_impl(error_code& ec) override {
    const std::string_view text = m_.text_;
    m_.fields_.reserve(m_.stored_.size());
    for (const auto& s : m_.stored_) {
      m_.fields_.emplace_back(s.name, text.substr(s.at, s.lineLength), s.nameLength);
    }
    ec = {};
  }

  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override { ec = {}; }

  // As Beast's buffer_body takes a body: into the caller's buffer, asking
  // for another when it is full.
  std::size_t on_body_impl(beast_view bytes, error_code& ec) override {
    auto& body = m_.body_;
    if (body.data == nullptr) {
      ec = boost::beast::http::error::need_buffer;
      return 0;
    }
    const std::size_t n = std::min(body.size, bytes.size());
    if (n > 0) std::memcpy(body.data, bytes.data(), n);
    body.data = static_cast<char*>(body.data) + n;
    body.size -= n;
    if (n == bytes.size()) {
      ec = {};
    } else {
      ec = boost::beast::http::error::need_buffer;
    }
    return n;
  }

  void on_chunk_header_impl(std::uint64_t, beast_view, error_code& ec) override { ec = {}; }

  std::size_t on_chunk_body_impl(std::uint64_t, beast_view bytes, error_code& ec) override {
    return on_body_impl(bytes, ec);
  }

  void on_finish_impl(error_code& ec) override { ec = {}; }

  SiteAnswer m_;
};

}  // namespace tunnel
