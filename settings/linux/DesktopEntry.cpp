#include "settings/linux/DesktopEntry.h"

#include <algorithm>

namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";
constexpr std::string_view kEnvProgram = "/usr/bin/env";

// The next argument of an unescaped command line from i on, its quotes and backslashes undone (i is
// left after it); nullopt when there is none or a quote is not closed.
std::optional<std::string> NextArgument(const std::string& command, std::size_t& i);

bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string_view TrimStart(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view TrimEnd(std::string_view text)
{
    const std::size_t end = text.find_last_not_of(" \t");
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

bool IsGroupHeader(std::string_view line)
{
    return TrimStart(line).starts_with('[');
}

// The key of an entry line ("Key=Value", "Key[de] = Value"); nullopt for comments, blank lines and
// group headers.
std::optional<std::string_view> KeyOf(std::string_view line)
{
    const std::string_view trimmed = TrimStart(line);
    if (trimmed.empty() || trimmed.starts_with('#') || trimmed.starts_with('[')) {
        return std::nullopt;
    }
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return TrimEnd(trimmed.substr(0, equals));
}

std::string_view ValueOf(std::string_view line)
{
    return TrimStart(line.substr(line.find('=') + 1));
}

// Undoes the escapes of a string value. An escape the Desktop Entry format does not name is kept as written:
// files written by hand often carry \" for the quoted argument's escape alone.
std::string UnescapeString(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += value[i];
            break;
        }
    }
    return out;
}

// %% is a percent sign; the other field codes stand for files, URLs or names the launcher passes and
// mean nothing for which program starts.
std::string ExpandFieldCodes(std::string_view command)
{
    std::string out;
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] != '%' || i + 1 == command.size()) {
            out += command[i];
        } else if (command[++i] == '%') {
            out += '%';
        }
    }
    return out;
}

} // namespace

std::optional<std::string> DesktopExecValue(std::string_view program)
{
    if (program.empty() || !IsUtf8(program)) {
        return std::nullopt;
    }
    // GLib looks for the program before it undoes %%, and so would not find one whose path has a
    // percent sign; systemd will not start a program whose name has a quote: env, which both find, starts
    // it then with its path as an argument.
    const bool throughEnv = program.find_first_of("%\"'") != std::string_view::npos;
    std::string value = throughEnv ? std::string(kEnvProgram) + " \"" : "\"";
    for (const char c : program) {
        switch (c) {
        case '"':
        case '`':
        case '$':
            value += "\\\\"; // the quoted argument's backslash, escaped as a string's
            value += c;
            break;
        case '\\':
            value += "\\\\\\\\";
            break;
        case '%':
            value += "%%";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return std::nullopt;
            }
            value += c;
            break;
        }
    }
    value += '"';
    return value;
}

bool SystemdCanStart(std::string_view program)
{
    return program.find_first_of("\\$`") == std::string_view::npos;
}

std::optional<std::string> DesktopExecProgram(std::string_view value)
{
    const std::string command = ExpandFieldCodes(UnescapeString(value));
    std::size_t i = 0;
    std::optional<std::string> program = NextArgument(command, i);
    if (program == kEnvProgram) {
        program = NextArgument(command, i); // as DesktopExecValue writes a path with a percent sign or a quote
    }
    return program;
}

namespace {

std::optional<std::string> NextArgument(const std::string& command, std::size_t& i)
{
    std::string argument;
    i = std::min(command.find_first_not_of(" \t", i), command.size());
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') {
        const char c = command[i++];
        if (c == '"') {
            for (;; ++i) {
                if (i == command.size()) {
                    return std::nullopt;
                }
                if (command[i] == '"') {
                    ++i;
                    break;
                }
                if (command[i] == '\\' && i + 1 < command.size() &&
                    std::string_view("\"`$\\\n").find(command[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                argument += command[i];
            }
        } else if (c == '\'') {
            const std::size_t end = command.find('\'', i);
            if (end == std::string::npos) {
                return std::nullopt;
            }
            argument.append(command, i, end - i);
            i = end + 1;
        } else if (c == '\\' && i < command.size()) {
            argument += command[i++];
        } else {
            argument += c;
        }
    }
    if (argument.empty()) {
        return std::nullopt;
    }
    return argument;
}

} // namespace

CDesktopEntry::CDesktopEntry(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<CDesktopEntry::Range> CDesktopEntry::Group() const
{
    const auto header = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return TrimEnd(TrimStart(line)) == kGroupHeader;
    });
    if (header == lines.end()) {
        return std::nullopt;
    }
    const auto end =
        std::find_if(header + 1, lines.end(), [](const std::string& line) { return IsGroupHeader(line); });
    return Range{static_cast<std::size_t>(header - lines.begin()) + 1,
                 static_cast<std::size_t>(end - lines.begin())};
}

std::optional<std::string> CDesktopEntry::Get(std::string_view key) const
{
    const std::optional<Range> group = Group();
    if (!group) {
        return std::nullopt;
    }
    for (std::size_t i = group->begin; i < group->end; ++i) {
        if (KeyOf(lines[i]) == key) {
            return std::string(ValueOf(lines[i]));
        }
    }
    return std::nullopt;
}

void CDesktopEntry::Set(std::string_view key, std::string_view value)
{
    std::string line = std::string(key) + "=" + std::string(value);
    std::optional<Range> group = Group();
    if (!group) {
        // The Desktop Entry format wants the group first in the file.
        const bool followed = !lines.empty();
        lines.insert(lines.begin(), std::string(kGroupHeader));
        if (followed) {
            lines.insert(lines.begin() + 1, std::string());
        }
        group = Range{1, 1};
    }
    std::size_t lastEntry = group->begin;
    bool replaced = false;
    for (std::size_t i = group->begin; i < group->end;) {
        const std::optional<std::string_view> lineKey = KeyOf(lines[i]);
        if (lineKey == key && replaced) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            --group->end;
            continue;
        }
        if (lineKey == key) {
            lines[i] = line;
            replaced = true;
        }
        if (lineKey) {
            lastEntry = i + 1;
        }
        ++i;
    }
    if (!replaced) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry), std::move(line));
    }
}

void CDesktopEntry::Remove(std::string_view key)
{
    const std::optional<Range> group = Group();
    if (!group) {
        return;
    }
    const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(group->begin);
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(group->end);
    lines.erase(std::remove_if(begin, end, [&](const std::string& line) { return KeyOf(line) == key; }), end);
}

std::string CDesktopEntry::Text() const
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}
