/*
 * Writes document trees as Markdown in the CommonMark manner, with extensions for footnotes,
 * strikes and highlights. write_blocks() and write_block() recurse through the block level, and
 * InlineWriter writes the text of a block, choosing delimiters that will be read back as the marks
 * they stand for. A WriteContext goes through the whole walk and collects footnotes as their
 * references are met, so with_definitions() has to run after the blocks are written.
 * tree_to_markdown() does this for one tree; MarkdownRenderer shares one context among its
 * documents and puts the definitions at the very end.
 */
#include "export/markdown.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace penwold::exporting {

namespace {

// ---- characters as JavaScript's regular expressions see them

// White space as JavaScript's \s knows it.
bool js_space(char32_t c) {
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// These are the Unicode categories P and S, so "$" and "+" count along with "." and "(".
bool punct_or_symbol(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    switch (type) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

enum class CharClass { space, punct, other };

// How CommonMark's flanking rules see a UTF-16 unit; a character beyond the
// basic plane is seen by one of its surrogates, which is neither.
CharClass char_class(std::optional<char32_t> c) {
    // No character, at the start or end of the text, counts as white space, as the flanking rules
    // have it.
    if (!c || js_space(*c)) return CharClass::space;
    if (*c > 0xFFFF) return CharClass::other;
    return punct_or_symbol(*c) ? CharClass::punct : CharClass::other;
}

std::optional<char32_t> last_char(const std::string& s) {
    if (s.empty()) return std::nullopt;
    // Steps back over UTF-8 continuation bytes to the lead byte: in "é", two bytes long, from the
    // second to the first.
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    std::size_t at = i;
    return base::next_code_point(s, at);
}

std::optional<char32_t> first_char(const std::string& s) {
    if (s.empty()) return std::nullopt;
    std::size_t at = 0;
    return base::next_code_point(s, at);
}

// The left-flanking rule: a delimiter opens when no space follows it and, if punctuation follows,
// when space or punctuation precedes it. In "a**(b)**" the first "**" has a letter before and "("
// after, so it cannot open. can_close() is the mirror image.
bool can_open(CharClass before, CharClass after) {
    return after != CharClass::space && !(after == CharClass::punct && before == CharClass::other);
}
bool can_close(CharClass before, CharClass after) {
    return before != CharClass::space && !(before == CharClass::punct && after == CharClass::other);
}

// `from` must not be empty, or the search would stay at the same place for good. Replaced text is
// not searched again.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto found = text.find(from, at);
        if (found == std::string::npos) break;
        out.append(text, at, found - at).append(to);
        at = found + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// An empty text gives one empty line and a final line feed gives an empty last line, so joining
// the result with line feeds restores the text.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (true) {
        const auto end = text.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            return lines;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

std::string join(const std::vector<std::string>& parts, const std::string& with) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += with;
        out += parts[i];
    }
    return out;
}

// Strips JavaScript white space from both ends (String.prototype.trim).
std::string js_trim(const std::string& text) {
    const auto cps = base::decode_utf8(text);
    std::size_t start = 0, end = cps.size();
    while (start < end && js_space(cps[start])) ++start;
    while (end > start && js_space(cps[end - 1])) --end;
    return base::encode_utf8(std::u32string_view(cps).substr(start, end - start));
}

// ---- escapes

std::string escape_markdown_text(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // These characters get a backslash wherever they stand. The rest, handled below, are
        // escaped just where they would be read as markup, which keeps ordinary text readable.
        if (c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '~') escaped += '\\';
        escaped += c;
    }
    if (escaped.find_first_of("+=<&") == std::string::npos) return escaped;
    std::string out;
    for (std::size_t i = 0; i < escaped.size();) {
        const char c = escaped[i];
        if (c == '+' || c == '=') {
            std::size_t run = i;
            while (run < escaped.size() && escaped[run] == c) ++run;
            const std::size_t length = run - i;
            // Two or more in a row could be read as a delimiter, so a backslash goes before each
            // one after the first: "==" becomes "=\=", while a single "=" stays.
            if (length >= 2) {
                out += c;
                for (std::size_t k = 1; k < length; ++k) (out += '\\') += c;
            } else {
                out += c;
            }
            i = run;
            continue;
        }
        out += c;
        ++i;
    }
    // "<" matters before a letter, "/", "!" or "?", where a tag could begin, so "a < b" stays. "&"
    // matters where an entity follows: "&lt;" is escaped and "R&D" is not. In the replacement
    // strings the backslash is literal.
    static const std::regex less(R"(<(?=[A-Za-z/!?]))");
    static const std::regex amp(R"(&(?=#?[A-Za-z0-9]+;))");
    out = std::regex_replace(out, less, "\\<");
    out = std::regex_replace(out, amp, "\\&");
    return out;
}

std::string escape_line_start(const std::string& line) {
    // Up to three spaces of indent still allow a block marker, so they are skipped before the
    // tests and put back afterwards.
    std::size_t indent = 0;
    while (indent < 3 && indent < line.size() && line[indent] == ' ') ++indent;
    const std::string head = line.substr(0, indent);
    const std::string rest = line.substr(indent);
    if (rest.empty()) return line;
    const char first = rest[0];
    if (first == '#' || first == '>') return head + "\\" + rest;
    // A marker needs white space or the line end after it: "- x" is escaped and "-x" is not. An
    // asterisk is missing here because escape_markdown_text() has already dealt with those in the
    // text.
    static const std::regex bullet(R"(^[-+](?:\s|$))");
    if ((first == '-' || first == '+') && std::regex_search(rest, bullet)) return head + "\\" + rest;
    static const std::regex ordered(R"(^(\d+)([.)])(?:\s|$))");
    std::smatch m;
    if (std::regex_search(rest, m, ordered)) {
        const std::size_t digits = m[1].length();
        // The backslash goes before the dot or bracket, giving "12\. x", because a backslash
        // before a digit is not an escape.
        return head + rest.substr(0, digits) + "\\" + rest.substr(digits);
    }
    // A line made up of these alone would become a rule or turn the line above it into a heading,
    // so "---" is written "\---".
    static const std::regex rule(R"(^(?:-[-\s]*|=+\s*|\*{3,}\s*|_{3,}\s*)$)");
    if (std::regex_search(rest, rule)) return head + "\\" + rest;
    return line;
}

// ---- footnote labels

struct WriteContext {
    // In the order of first reference, which is also the order of the definitions. marker_label()
    // fills all three members together.
    std::vector<std::pair<std::string, std::string>> footnotes; // label, body
    std::map<std::string, std::string> labels;                  // id -> label
    std::set<std::string> used;
};

// The label is written between "[^" and "]" without escaping, so white space and characters with a
// meaning in Markdown rule it out.
bool usable_label(const std::string& label) {
    if (label.empty()) return false;
    for (char32_t c : base::decode_utf8(label)) {
        if (js_space(c)) return false;
        if (c < 0x80 && std::string_view("[]\\^*_~`=+<>&!").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string marker_label(WriteContext& ctx, const std::string& id, const std::string& body, const std::string& label) {
    // A known id gets its label back and adds no second definition; the body given first is the
    // one that is kept.
    if (const auto known = ctx.labels.find(id); known != ctx.labels.end()) return known->second;
    std::string chosen = !label.empty() ? label : std::to_string(ctx.footnotes.size() + 1);
    if (ctx.used.count(chosen) || !usable_label(chosen)) {
        // Counting starts at the note's own position and passes numbers in use. If the first note
        // is labelled "2" and the second has no label, "2" is tried, found taken, and "3" is
        // chosen.
        std::size_t ordinal = ctx.footnotes.size() + 1;
        while (ctx.used.count(std::to_string(ordinal))) ++ordinal;
        chosen = std::to_string(ordinal);
    }
    ctx.labels[id] = chosen;
    ctx.used.insert(chosen);
    ctx.footnotes.emplace_back(chosen, body);
    return chosen;
}

// ---- inline content

bool reads_as_link(const std::string& href) {
    std::string lowered = js_trim(href);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::regex bad(R"(^(vbscript|javascript|file|data):)");
    // Image data in these four formats is the exception to the refused schemes.
    static const std::regex good_data(R"(^data:image/(gif|png|jpeg|webp);)");
    if (!std::regex_search(lowered, bad)) return true;
    return std::regex_search(lowered, good_data);
}

// The destination is written without angle brackets, so a bare space would end it and a bracket
// could close the link early: "a b(1)" becomes "a%20b\(1\)".
std::string link_destination(const std::string& href) {
    std::string out;
    for (char c : href) {
        if (c == '\\' || c == '(' || c == ')')
            (out += '\\') += c;
        else if (c == ' ')
            out += "%20";
        else if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

// The opening and closing text of a mark, or nothing for one that cannot be written, such as a
// link with a refused address. shown_marks() filters by this, which is why move_to() may use the
// result unchecked. For a link the address is part of the closing text.
std::optional<std::pair<std::string, std::string>> delimiters(const Json& mark) {
    const std::string type = mark.value("type", "");
    if (type == "bold") return std::pair<std::string, std::string>{"**", "**"};
    if (type == "italic") return std::pair<std::string, std::string>{"*", "*"};
    if (type == "strike") return std::pair<std::string, std::string>{"~~", "~~"};
    if (type == "underline") return std::pair<std::string, std::string>{"<u>", "</u>"};
    if (type == "highlight") return std::pair<std::string, std::string>{"==", "=="};
    if (type == "superscript") return std::pair<std::string, std::string>{"<sup>", "</sup>"};
    if (type == "subscript") return std::pair<std::string, std::string>{"<sub>", "</sub>"};
    if (type == "link") {
        const auto attrs = mark.find("attrs");
        if (attrs == mark.end() || !attrs->is_object()) return std::nullopt;
        const auto href = attrs->find("href");
        if (href == attrs->end() || !href->is_string()) return std::nullopt;
        const std::string h = href->get<std::string>();
        if (!reads_as_link(h)) return std::nullopt;
        return std::pair<std::string, std::string>{"[", "](" + link_destination(h) + ")"};
    }
    return std::nullopt;
}

// Tags to fall back on for the marks whose Markdown delimiters depend on the characters around
// them. Underline, superscript and subscript are tags already and links use brackets, so they have
// no entry; move_to() uses that to tell the two kinds apart.
std::optional<std::pair<std::string, std::string>> html_form(const std::string& type) {
    if (type == "bold") return std::pair<std::string, std::string>{"<strong>", "</strong>"};
    if (type == "italic") return std::pair<std::string, std::string>{"<em>", "</em>"};
    if (type == "strike") return std::pair<std::string, std::string>{"<s>", "</s>"};
    if (type == "highlight") return std::pair<std::string, std::string>{"<mark>", "</mark>"};
    return std::nullopt;
}

// Links are the same when their addresses are, so neighbouring links to different places are
// closed and opened separately. Other attributes are not compared.
bool same_mark(const Json& a, const Json& b) {
    const std::string type = a.value("type", "");
    if (type != b.value("type", "")) return false;
    if (type != "link") return true;
    const auto href = [](const Json& m) -> Json {
        const auto attrs = m.find("attrs");
        if (attrs == m.end() || !attrs->is_object() || !attrs->contains("href")) return Json();
        return (*attrs)["href"];
    };
    return href(a) == href(b);
}

std::string code_span(const std::string& text) {
    std::size_t longest = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '`') {
            ++i;
            continue;
        }
        std::size_t run = i;
        while (run < text.size() && text[run] == '`') ++run;
        longest = std::max(longest, run - i);
        i = run;
    }
    // One backtick more than the longest run inside, so that no run in the text can close the
    // span: "a``b" gets three on either side.
    const std::string fence(longest + 1, '`');
    bool inner_non_space = false;
    if (text.size() > 2 || (text.size() == 2 && false)) {
        for (std::size_t i = 1; i + 1 < text.size(); ++i)
            if (text[i] != ' ' && text[i] != '\n') inner_non_space = true;
    }
    // "^ .*[^ ].* $" with the dot matching anything: a space at both ends and
    // something else between them.
    const bool spaced = text.size() >= 3 && text.front() == ' ' && text.back() == ' ' && inner_non_space;
    // CommonMark takes one space off both ends of a span that has them and is not all spaces. The
    // padding is what gets taken off, which saves the text's own spaces and keeps a backtick at
    // the edge apart from the fence.
    const bool pad = (!text.empty() && (text.front() == '`' || text.back() == '`')) || spaced;
    return fence + (pad ? " " : "") + text + (pad ? " " : "") + fence;
}

bool note_opening(const std::string& line) {
    static const std::regex opening(R"(<!--\s*penwold-note:)");
    return std::regex_search(line, opening);
}

// A mark whose opening is already in the output, `at` being where it starts. The opening is kept
// so that it can be replaced by a tag if the closing delimiter turns out not to work; `flanked`
// says that this may still be needed.
struct OpenMark {
    Json mark;
    std::size_t at;
    std::string opening;
    std::string close;
    bool flanked;
};

// Code is kept apart from the other marks because its text is not escaped in the usual way and its
// span has to be innermost.
struct Shown {
    std::vector<Json> marks;
    bool code = false;
};

Shown shown_marks(const Json& node) {
    Shown shown;
    const auto marks = node.find("marks");
    if (marks == node.end() || !marks->is_array()) return shown;
    for (const auto& mark : *marks) {
        if (!mark.is_object()) continue;
        if (mark.value("type", "") == "code")
            shown.code = true;
        else if (delimiters(mark))
            shown.marks.push_back(mark);
    }
    return shown;
}

Json marks_of(const Json& node) {
    const auto marks = node.find("marks");
    return marks != node.end() ? *marks : Json();
}

// Neighbouring texts with equal marks are joined, missing and empty marks counting as equal.
// Without this, "=" and "=" in two nodes would each look harmless and together be written as an
// unescaped "==".
std::vector<Json> merge_text_runs(const Json& nodes) {
    std::vector<Json> merged;
    for (const auto& node : nodes) {
        if (!merged.empty() && node.value("type", "") == "text" && merged.back().value("type", "") == "text") {
            const Json a = marks_of(node), b = marks_of(merged.back());
            const bool same = a == b || ((a.is_null() || (a.is_array() && a.empty())) &&
                                         (b.is_null() || (b.is_array() && b.empty())));
            if (same) {
                merged.back()["text"] = merged.back().value("text", "") + node.value("text", "");
                continue;
            }
        }
        merged.push_back(node);
    }
    return merged;
}

// Writes one run of inline nodes. out_ is the text so far, open_ the stack of marks open at its
// end, and pending_space_ white space that has been read but not written. Holding the space back
// lets move_to() put it outside the delimiters, which do not work next to a space on their inner
// side. emit() calls move_to() before it writes, and write() calls it once more to close what is
// left. One writer serves one run.
class InlineWriter {
public:
    InlineWriter(WriteContext& ctx, std::string hard_break) : ctx_(ctx), hard_break_(std::move(hard_break)) {}

    std::string write(const Json& nodes) {
        for (const auto& node : merge_text_runs(nodes)) emit(node);
        move_to({}, "");
        return out_;
    }

private:
    CharClass last_class() const { return char_class(last_char(out_)); }

    // The break depends on the block: paragraphs use two spaces and a line feed, headings a br
    // tag.
    std::string line_feeds_as_breaks(const std::string& text) const {
        return text.find('\n') == std::string::npos ? text : replace_all(text, "\n", hard_break_);
    }

    void move_to(const std::vector<Json>& marks, const std::string& following) {
        // Marks stay open up to the first one in the stack that is no longer wanted; those above
        // it are closed even if still wanted, and opened again. With bold and then italic open,
        // going to italic alone closes both and reopens italic.
        std::size_t keep = 0;
        const auto in_marks = [&](const Json& mark) {
            return std::any_of(marks.begin(), marks.end(), [&](const Json& m) { return same_mark(m, mark); });
        };
        while (keep < open_.size() && in_marks(open_[keep].mark)) ++keep;
        std::vector<Json> opening;
        for (const auto& mark : marks) {
            bool already = false;
            for (std::size_t k = 0; k < keep; ++k)
                if (same_mark(open_[k].mark, mark)) already = true;
            if (!already) opening.push_back(mark);
        }
        const auto following_first = first_char(following);
        while (open_.size() > keep) {
            OpenMark entry = open_.back();
            open_.pop_back();
            const bool text_follows = open_.size() == keep && pending_space_.empty() && opening.empty();
            // What will stand right after this delimiter: another closing one, the held space, an
            // opening one, or else the text to come.
            const CharClass after = open_.size() > keep       ? CharClass::punct
                                    : !pending_space_.empty() ? CharClass::space
                                    : !opening.empty()        ? CharClass::punct
                                                              : char_class(following_first);
            // Text starting with the delimiter's own character would join it: a highlighted "a"
            // followed by "=b" would read "==a===b".
            const bool lengthened = text_follows && !following.empty() && following[0] == entry.close[0];
            // The opening delimiter is replaced in place and the tag closes it: bold "a!" before
            // "b" becomes <strong>a!</strong>b, since "**" between "!" and a letter cannot close.
            // Marks still open began earlier in the output, so their `at` stays right although the
            // text after it has moved.
            if (entry.flanked && (!can_close(last_class(), after) || lengthened)) {
                const auto html = html_form(entry.mark.value("type", ""));
                out_ = out_.substr(0, entry.at) + html->first + out_.substr(entry.at + entry.opening.size()) +
                       html->second;
            } else {
                out_ += entry.close;
            }
        }
        // Written between closing and opening, so the space falls outside the marks that change:
        // bold "a " and then plain "b" give "**a** b".
        out_ += line_feeds_as_breaks(pending_space_);
        pending_space_.clear();
        bool just_opened = false;
        // Opened from the last to the first, so the first mark of a node is the innermost.
        for (std::size_t n = opening.size(); n-- > 0;) {
            const Json& mark = opening[n];
            auto [start, close] = *delimiters(mark);
            const std::string type = mark.value("type", "");
            bool flanked = html_form(type).has_value();
            // An exclamation mark right before the bracket would make the link an image.
            if (type == "link" && !out_.empty() && out_.back() == '!') out_ = out_.substr(0, out_.size() - 1) + "\\!";
            const CharClass after = n > 0 ? CharClass::punct : char_class(following_first);
            // The same joining on the opening side. Bold "a" directly before italic "b" would give
            // "**a***b*", so the italic is written as an em tag. Delimiters opened in this same
            // loop may touch.
            const bool lengthened = (!just_opened && !out_.empty() && out_.back() == start[0]) ||
                                    (n == 0 && !following.empty() && following[0] == start[0]);
            if (flanked && (!can_open(last_class(), after) || lengthened)) {
                std::tie(start, close) = *html_form(type);
                // The opening is a tag now, so closing must not try to replace it again.
                flanked = false;
            }
            open_.push_back({mark, out_.size(), start, close, flanked});
            out_ += start;
            just_opened = true;
        }
    }

    void emit(const Json& node) {
        const std::string type = node.value("type", "");
        if (type == "text") {
            const std::string text = node.value("text", "");
            if (text.empty()) return;
            const Shown shown = shown_marks(node);
            if (shown.code) {
                // The other marks go around the code span. Each line gets a span of its own,
                // because a line feed inside a span would be read as a space.
                move_to(shown.marks, "`");
                std::vector<std::string> parts;
                for (const auto& line : split_lines(text))
                    parts.push_back(line.empty()         ? std::string()
                                    : note_opening(line) ? "<code>" + escape_markdown_text(line) + "</code>"
                                                         : code_span(line));
                out_ += join(parts, hard_break_);
                return;
            }
            // Leading and trailing white space, in whole code points (JavaScript's \s is
            // tested per UTF-16 unit, which agrees for every space character).
            const auto cps = base::decode_utf8(text);
            std::size_t start = 0;
            while (start < cps.size() && js_space(cps[start])) ++start;
            // White space alone opens and closes nothing; it waits for the next text, whatever its
            // marks are.
            if (start == cps.size()) {
                pending_space_ += text;
                return;
            }
            std::size_t end = cps.size();
            while (js_space(cps[end - 1])) --end;
            const std::u32string_view view(cps);
            pending_space_ += base::encode_utf8(view.substr(0, start));
            const std::string written =
                    line_feeds_as_breaks(escape_markdown_text(base::encode_utf8(view.substr(start, end - start))));
            // The escaped text is passed along so that move_to() can judge its first character; it
            // is added to the output after the delimiters are.
            move_to(shown.marks, written);
            out_ += written;
            // Assigned and not appended, as move_to() has just written and cleared the space held
            // before.
            pending_space_ = base::encode_utf8(view.substr(end));
            return;
        }
        if (type == "hardBreak") {
            move_to(shown_marks(node).marks, hard_break_);
            out_ += hard_break_;
            return;
        }
        if (type == "footnoteReference") {
            const std::string id = string_attr(node, "id");
            const std::string body = string_attr(node, "body");
            // A reference without an id or a body is left out before it can take a label or change
            // the open marks.
            if (id.empty() || body.empty()) return;
            const std::string label = marker_label(ctx_, id, body, string_attr(node, "label"));
            move_to(shown_marks(node).marks, "[");
            out_ += "[^" + label + "]";
            return;
        }
        for (const auto& child : children(node)) emit(child);
    }

    WriteContext& ctx_;
    std::string hard_break_;
    std::string out_;
    std::vector<OpenMark> open_;
    std::string pending_space_;
};

std::string write_inline(const Json& nodes, WriteContext& ctx, const std::string& hard_break) {
    return InlineWriter(ctx, hard_break).write(nodes);
}

// ---- blocks

std::string prefix_lines(const std::string& text, const std::string& first, const std::string& rest) {
    // Empty lines get the prefix as well, which keeps a quote or list item from ending at a blank
    // line: "a", "", "b" with "- " and two spaces all stay in one item.
    auto lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = (i == 0 ? first : rest) + lines[i];
    return join(lines, "\n");
}

std::string align_wrapped(const Json& node, const std::string& markdown) {
    const std::string align = string_attr(node, "textAlign");
    if (align != "center" && align != "right" && align != "justify") return markdown;
    return "<div style=\"text-align: " + align + "\">\n" + markdown + "\n</div>";
}

// A run of "#" at the end, after a space or alone, would be read as the heading's closing sequence
// and dropped. "C #" becomes "C \#", while "C#" stays.
std::string escape_heading_end(const std::string& text) {
    static const std::regex end(R"((^|[ \t])(#+)([ \t]*)$)");
    std::smatch m;
    if (!std::regex_search(text, m, end)) return text;
    return text.substr(0, m.position(0)) + m[1].str() + "\\" + m[2].str() + m[3].str();
}

std::string code_fence(const std::string& text) {
    // Starting at 2 gives the usual fence of three. A line that begins with three or more
    // backticks, after at most three spaces, could close the block, so the fence is made one
    // longer: four in the text give five.
    std::size_t longest = 2;
    for (const auto& line : split_lines(text)) {
        std::size_t i = 0;
        while (i < 3 && i < line.size() && line[i] == ' ') ++i;
        std::size_t run = i;
        while (run < line.size() && line[run] == '`') ++run;
        if (run - i >= 3) longest = std::max(longest, run - i);
    }
    return std::string(longest + 1, '`');
}

std::string write_blocks(const Json& nodes, WriteContext& ctx);

std::string write_paragraph(const Json& node, WriteContext& ctx) {
    const auto lines = split_lines(write_inline(children(node), ctx, "  \n"));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Leading white space has no meaning in a paragraph and four spaces could start a code
        // block. A line of white space alone becomes empty, as the position not found is cut down
        // to the line's size.
        const auto kept = lines[i].substr(std::min(lines[i].find_first_not_of(" \t"), lines[i].size()));
        // An empty line would end the paragraph, so in the middle a lone backslash stands for it.
        // Line starts are escaped here because the lines are not known until the inline text is
        // complete.
        out.push_back(kept.empty() && i + 1 < lines.size() ? "\\" : escape_line_start(kept));
    }
    return join(out, "\n");
}

std::string write_list_items(const Json& node, WriteContext& ctx, bool ordered) {
    // Without a start attribute the list begins at 1. Negative numbers become 0, since a Markdown
    // list number has no sign, and a string that does not parse gives 1.
    long long start = 0;
    if (ordered) {
        start = 1;
        const auto attrs = node.find("attrs");
        if (attrs != node.end() && attrs->is_object() && attrs->contains("start")) {
            const Json& value = (*attrs)["start"];
            if (value.is_number())
                start = std::max(0LL, static_cast<long long>(value.get<double>()));
            else if (value.is_null())
                start = 0; // Number(null) is 0
            else if (value.is_string()) {
                try {
                    start = std::max(0LL, static_cast<long long>(std::stod(value.get<std::string>())));
                } catch (...) {
                    start = 1;
                }
            }
        }
    }
    std::vector<std::string> items;
    std::size_t index = 0;
    for (const auto& item : children(node)) {
        const std::string marker = ordered ? std::to_string(start + static_cast<long long>(index)) + ". " : "- ";
        // Further lines are indented by the marker's own width, three spaces under "9. " and four
        // under "10. ", so that nested blocks stay in the item.
        items.push_back(prefix_lines(write_blocks(children(item), ctx), marker, std::string(marker.size(), ' ')));
        ++index;
    }
    return join(items, "\n");
}

std::string write_block(const Json& node, WriteContext& ctx) {
    const std::string type = node.value("type", "");
    if (type == "paragraph") return align_wrapped(node, write_paragraph(node, ctx));
    if (type == "heading") {
        // A heading is a single line, so its breaks are written as tags.
        const std::string text = escape_heading_end(write_inline(children(node), ctx, "<br>"));
        return align_wrapped(node, std::string(static_cast<std::size_t>(heading_level(node)), '#') + " " + text);
    }
    if (type == "blockquote") return prefix_lines(write_blocks(children(node), ctx), "> ", "> ");
    if (type == "bulletList") return write_list_items(node, ctx, false);
    if (type == "orderedList") return write_list_items(node, ctx, true);
    if (type == "listItem") return prefix_lines(write_blocks(children(node), ctx), "- ", "  ");
    if (type == "codeBlock") {
        std::string text;
        for (const auto& child : children(node)) text += child.value("text", "");
        const std::string fence = code_fence(text);
        std::string language;
        // A backtick is not allowed after a backtick fence, and a line end would push the rest of
        // the name into the code.
        for (char c : string_attr(node, "language"))
            if (c != '`' && c != '\r' && c != '\n') language += c;
        return fence + language + "\n" + text + "\n" + fence;
    }
    if (type == "pageBreak")
        return string_attr(node, "kind") == "section" ? "<!-- penwold-section-break -->"
                                                      : "<!-- penwold-page-break -->";
    if (type == "horizontalRule") return "---";
    return write_inline(children(node), ctx, "  \n");
}

// Nodes are written in document order, which decides the order and the numbers of the footnotes
// collected in ctx.
std::string write_blocks(const Json& nodes, WriteContext& ctx) {
    std::vector<std::string> parts;
    for (const auto& node : nodes) parts.push_back(write_block(node, ctx));
    return join(parts, "\n\n");
}

std::string trim_end(const std::string& text) {
    const auto cps = base::decode_utf8(text);
    std::size_t end = cps.size();
    while (end > 0 && js_space(cps[end - 1])) --end;
    return base::encode_utf8(std::u32string_view(cps).substr(0, end));
}

std::string definition_body(const std::string& body) {
    // A definition is written on one line, so line ends and the white space around them shrink to
    // one space. This comes before the escaping, which leaves a single line start to look after.
    static const std::regex breaks(R"([ \t\r\f\v]*\n[ \t\r\f\v\n]*)");
    std::string joined = std::regex_replace(js_trim(body), breaks, " ");
    return escape_line_start(escape_markdown_text(joined));
}

std::string with_definitions(const std::string& body, const WriteContext& ctx) {
    std::vector<std::string> definitions;
    for (const auto& [label, text] : ctx.footnotes) definitions.push_back("[^" + label + "]: " + definition_body(text));
    std::vector<std::string> parts;
    if (!body.empty()) parts.push_back(body);
    if (!definitions.empty()) parts.push_back(join(definitions, "\n"));
    return join(parts, "\n\n");
}

// Footnote ids are only unique within their document.
void scope_footnote_ids(Json& node, const std::string& scope) {
    if (!node.is_object()) return;
    if (node.value("type", "") == "footnoteReference") {
        const auto attrs = node.find("attrs");
        // An empty id is left empty, because emit() drops such references; with a scope in front
        // it would pass as a real one.
        if (attrs != node.end() && attrs->is_object() && attrs->contains("id") && (*attrs)["id"].is_string() &&
            !(*attrs)["id"].get<std::string>().empty())
            (*attrs)["id"] = scope + "/" + (*attrs)["id"].get<std::string>();
        return;
    }
    const auto content = node.find("content");
    if (content == node.end() || !content->is_array()) return;
    for (auto& child : *content) scope_footnote_ids(child, scope);
}

} // namespace

std::string tree_to_markdown(const Json& tree) {
    WriteContext ctx;
    // ctx is passed by reference and read after the blocks have been written, so the footnotes are
    // all there.
    return with_definitions(trim_end(write_blocks(children(tree), ctx)), ctx);
}

// One context for all documents, so a label taken in the first cannot be given to a different note
// in the second.
struct MarkdownRenderer::State {
    WriteContext ctx;
    std::string body;
    std::size_t documents = 0;
};

MarkdownRenderer::MarkdownRenderer() : state_(std::make_unique<State>()) {}
MarkdownRenderer::~MarkdownRenderer() = default;

void MarkdownRenderer::add(const ExportDocument& document) {
    // A copy, since the ids in it are rewritten: "a" in the first document becomes "0/a" and in
    // the second "1/a", which makes them two notes.
    Json tree = document.tree;
    scope_footnote_ids(tree, std::to_string(state_->documents++));
    const std::string markdown = trim_end(write_blocks(children(tree), state_->ctx));
    // A document that comes out empty adds no blank lines, though it has used up its number.
    if (markdown.empty()) return;
    if (!state_->body.empty()) state_->body += "\n\n";
    state_->body += markdown;
}

// The definitions of all documents follow the joined text, so this belongs after the last add().
// With nothing written the result is empty, without even a line feed.
std::string MarkdownRenderer::finish() {
    std::string out = with_definitions(state_->body, state_->ctx);
    if (!out.empty()) out += '\n';
    return out;
}

} // namespace penwold::exporting
