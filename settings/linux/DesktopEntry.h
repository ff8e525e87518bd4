// Desktop entry files (the freedesktop.org Desktop Entry Specification), as far as an autostart entry
// needs them: the Exec value of one program, and edits of the [Desktop Entry] group that leave the rest
// of a file as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Exec value that starts program with no arguments: the path in double quotes, with a backslash
// before each ", `, $ and backslash in it, % doubled, and then the escapes of a string value (\\, \n,
// \t, \r). Always quoted, so that a path with spaces or other reserved characters needs no other rule.
// A path with a percent sign or a quote is started through /usr/bin/env: GLib and systemd look for the
// program before they undo the %%, and systemd refuses a program whose own name has a quote.
// nullopt for a path that is not UTF-8 or holds another control character: a desktop entry file
// cannot carry it.
[[nodiscard]] std::optional<std::string> DesktopExecValue(std::string_view program);
// False for a path that systemd (v252, Debian 12), which starts the autostart entries of GNOME and KDE
// sessions, cannot start in any spelling of Exec: one with a backslash, a dollar sign or a backtick. Its
// generator undoes a quoted argument's escapes twice where GLib undoes them once, and writes $ and ` with
// a backslash that the unit's own syntax then keeps; as the program's own name it refuses them.
[[nodiscard]] bool SystemdCanStart(std::string_view program);
// The program that an Exec value (as written in the file) starts: its first argument with all escapes
// undone (the second one after /usr/bin/env); nullopt when the value has no argument or an unclosed
// quote. Single quotes are read as a shell reads them, as GLib and KDE do.
[[nodiscard]] std::optional<std::string> DesktopExecProgram(std::string_view value);

// The lines of a desktop entry file, edited in place in its [Desktop Entry] group.
class CDesktopEntry {
  public:
    explicit CDesktopEntry(std::string_view text);

    // The value of key (exactly: "Name" is not "Name[de]") in the [Desktop Entry] group, as written,
    // spaces around the equals sign left out; nullopt when absent.
    [[nodiscard]] std::optional<std::string> Get(std::string_view key) const;
    // Replaces the key's value where it stands, or adds it after the group's last entry; the group is
    // added at the top when missing.
    void Set(std::string_view key, std::string_view value);
    void Remove(std::string_view key);
    // The lines, each ended by a line feed.
    [[nodiscard]] std::string Text() const;

  private:
    struct Range {
        std::size_t begin = 0; // the first line after the group's header
        std::size_t end = 0;
    };
    [[nodiscard]] std::optional<Range> Group() const;

    std::vector<std::string> lines;
};
