/*
 * Turns accepted data lines into hints for the user about numbers that may not be what was meant.
 * A line raises counters in a data_notes, and the first of its kind also leaves a finished message
 * there, or the shape of its fields, so later lines cost little more than a count. Whether two
 * lines disagree in their columns is not decided per line: shapes are gathered per count of
 * numbers and compared in report_notes, after all notes are merged. The merge and the choice of
 * the first line rely on lines being noted in file order and numbered from 1, since 0 stands for
 * none.
 */
#include "input/line_notes.hpp"

#include <algorithm>
#include <vector>

namespace zanfo {

// Just 1 takes the singular: 0 gives "0 lines".
std::string lines_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

namespace {

// Counts every call, but keeps line and text of the first one alone. A caller may therefore pass
// an empty text once the kind has been seen, and must call at most once per line and kind, or the
// count is no longer one of lines.
void add_note(data_notes& notes, note_kind kind, std::int64_t line, std::string text) {
    const auto k = static_cast<std::size_t>(kind);
    if (notes.lines[k]++ == 0) {
        notes.first_line[k] = line;
        notes.first_text[k] = std::move(text);
    }
}

// Must be asked before add_note for the same line, which raises the count tested here. It spares
// building a message that add_note would drop.
bool wants_text(const data_notes& notes, note_kind kind) {
    return notes.lines[static_cast<std::size_t>(kind)] == 0;
}

// Gives how many digits stand from at on, not where they end. With at equal to t.size() the result
// is 0, so callers may pass the place after a separator without a test of their own.
std::size_t digits_from(std::string_view t, std::size_t at) {
    std::size_t end = at;
    while (end < t.size() && is_digit(t[end])) ++end;
    return end - at;
}

// "10:32", "10:32:05", "10:32:05.25".
bool is_time(std::string_view t) {
    std::size_t at = digits_from(t, 0);
    // One or two digits for the hour; a word that does not start with a digit has 0 and fails
    // here.
    if (at < 1 || at > 2) return false;
    // Up to two groups of a colon and exactly two digits. For "10:32:05.25" at goes from 2 to 5 to
    // 8, and the fraction below takes it to 11, the length. The values are not checked, so "99:99"
    // passes too.
    for (int part = 0; part < 2 && at < t.size() && t[at] == ':'; ++part) {
        if (digits_from(t, at + 1) != 2) return false;
        at += 3;
    }
    // Without a colon group at still stands right behind the hour, so a plain number such as "10"
    // or "10.5" is not a time.
    if (at == digits_from(t, 0)) return false;
    if (at < t.size() && t[at] == '.' && digits_from(t, at + 1) > 0)
        at += 1 + digits_from(t, at + 1);
    // Whatever is left over refuses the word: "10:32h" stops at 5 of 6 characters.
    return at == t.size();
}

// "2024-01-05", "2024/01/05", "05/01/2024", "5.1.2024", "05-01-24".
bool is_date(std::string_view t) {
    std::size_t parts[3];
    int value[3];
    std::size_t at = 0;
    char separator = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        parts[k] = digits_from(t, at);
        // At most four digits a part, which also keeps the value at 9999 or less, so the sum below
        // cannot overflow.
        if (parts[k] < 1 || parts[k] > 4) return false;
        value[k] = 0;
        for (std::size_t i = 0; i < parts[k]; ++i) value[k] = value[k] * 10 + (t[at + i] - '0');
        at += parts[k];
        // No separator is looked for after the third part, so at stays behind its last digit for
        // the length test at the end.
        if (k == 2) break;
        if (at >= t.size() || (t[at] != '-' && t[at] != '/' && t[at] != '.')) return false;
        // Both separators must be the same; 0 means that none was met yet. "2024-01/05" fails
        // here.
        if (separator != 0 && t[at] != separator) return false;
        separator = t[at++];
    }
    // A month of 1 to 12 and a day of 1 to 31, the day first or the month.
    const auto day_and_month = [](int a, int b) {
        return a >= 1 && b >= 1 && ((a <= 31 && b <= 12) || (a <= 12 && b <= 31));
    };
    // A year in front needs four digits and is followed by month, then day. The days of a month
    // are not told apart, so 2024-02-31 passes.
    const bool year_first = parts[0] == 4 && parts[1] <= 2 && parts[2] <= 2 && value[1] >= 1 &&
                            value[1] <= 12 && value[2] >= 1 && value[2] <= 31;
    // A two-digit year is taken to stand last: "24-01-05" passes as day 24 of month 1, while
    // "24-13-05" fails, as neither order gives a month.
    const bool year_last = parts[0] <= 2 && parts[1] <= 2 && (parts[2] == 4 || parts[2] == 2) &&
                           day_and_month(value[0], value[1]);
    return at == t.size() && (year_first || year_last);
}

std::string_view trimmed(std::string_view t) {
    while (!t.empty() && is_gap(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_gap(t.back())) t.remove_suffix(1);
    return t;
}

// What the text after a line's used numbers is, where it is nothing but
// times and dates ("a time", "a date", "a date and a time", ISO's
// 2024-01-05T10:32:05 too); empty otherwise.
std::string times_and_dates(std::string_view rest) {
    bool time = false;
    bool date = false;
    std::size_t at = 0;
    while (at < rest.size()) {
        if (is_gap(rest[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < rest.size() && !is_gap(rest[end])) ++end;
        std::string_view word = rest.substr(at, end - at);
        // A word with a T must be a date, the T and a time; if either half fails, the whole rest
        // is refused. A final Z is dropped first, but an offset such as +01:00 makes is_time fail.
        if (const std::size_t t = word.find('T'); t != std::string_view::npos) {
            if (!is_date(word.substr(0, t))) return "";
            date = true;
            word.remove_prefix(t + 1);
            if (!word.empty() && word.back() == 'Z') word.remove_suffix(1);
            if (!is_time(word)) return "";
            time = true;
        } else if (is_time(word)) {
            time = true;
        } else if (is_date(word)) {
            date = true;
        } else {
            // One word of another kind is enough to give up on the whole rest, which then gets the
            // general note about extra numbers.
            return "";
        }
        at = end;
    }
    // A rest of nothing but gaps sets neither flag and gives an empty string too.
    return date && time ? "a date and a time" : date ? "a date" : time ? "a time" : "";
}

} // namespace

// Does not raise lines_with_count: the callers have done so and come here when it was 0. count is
// used as an index and must not exceed max_numbers_in_line.
void note_first_with_count(data_notes& notes, std::size_t count, std::int64_t line,
                           std::string_view text, int Nc) {
    notes.first_with_count[count] = line;
    notes.shape_with_count[count] = shape_of(walk_line(text), text);
    notes.Nc = Nc;
}

void note_star_comment(data_notes& notes, std::int64_t line, std::string_view text, int Nc) {
    std::size_t run = 0;
    while (run < text.size() && text[run] == '*') ++run;
    const std::string_view rest = text.substr(run);
    // A gap must follow the stars, so a heading such as "**note" is passed over. The bound on run
    // lets it fit the 8-bit field end below.
    if (rest.empty() || !is_gap(rest[0]) || run > max_line_length) return;
    const line_walk walk = walk_line(rest);
    // Numbers to the end, as many as would make an observation with a value
    // in place of the stars.
    const auto needed = static_cast<std::size_t>(Nc > 2 ? Nc - 1 : 1);
    if (walk.numbers < needed) return;
    for (std::size_t i = 0; i < walk.slots.size(); ++i) {
        const slot_look& look = walk.slots[i];
        // A last slot at the very end of the text has no character of its own and is let through;
        // any other slot without a value means words or the like, and the line is an ordinary
        // comment.
        const bool last_at_end = i + 1 == walk.slots.size() && look.at == rest.size();
        if (look.kind != number_kind::value && !last_at_end) return;
    }
    // Past all tests, so the line counts; the shape is built for the first one alone.
    if (notes.star_lines++ != 0) return;
    const line_shape numbers = shape_of(walk, rest);
    line_shape shape;
    shape.fields = 1;
    // Field 0 is the run of stars, and the numbers follow as fields 1 and up. Their places were
    // measured in rest, so run is added: after "****", a number that ends at 4 in rest ends at 8
    // in the line.
    shape.end[0] = static_cast<std::uint8_t>(run);
    for (std::size_t k = 0; k < numbers.fields && shape.fields < shape_fields; ++k) {
        shape.start[shape.fields] = static_cast<std::uint8_t>(numbers.start[k] + run);
        shape.end[shape.fields] = static_cast<std::uint8_t>(numbers.end[k] + run);
        ++shape.fields;
    }
    notes.first_star_line = line;
    notes.star_run = run;
    notes.star_shape = shape;
    notes.Nc = Nc;
}

// Makes independent checks, so one line may be noted under several kinds. The last two about
// numbers, cut and glued, exclude each other: the loop over the needed slots stops at its first
// find.
void note_data_line(data_notes& notes, std::int64_t line, std::string_view text, int Nc,
                    const line_context& context) {
    const line_walk walk = walk_line(text);
    const unsigned hints = hints_of(text);
    // Lines with more numbers than the arrays have entries for share the last entry.
    const std::size_t count = std::min(walk.numbers, max_numbers_in_line);
    if (notes.lines_with_count[count]++ == 0) note_first_with_count(notes, count, line, text, Nc);
    const auto needed = static_cast<std::size_t>(Nc);

    // What follows the used numbers, when it is a time or a date that the
    // scan reads as numbers (10:32:05 as 10): no other Nc would read it.
    const std::string stamp = walk.numbers > needed && wants_text(notes, note_kind::extra_numbers)
                                  ? times_and_dates(text.substr(walk.slots[needed - 1].end))
                                  : std::string();
    if (!stamp.empty()) {
        add_note(notes, note_kind::extra_numbers, line,
                 "Nc " + std::to_string(Nc) + " uses the first " + std::to_string(Nc) +
                     " numbers (" + slot_names(Nc) + "), and " +
                     quoted(trimmed(text.substr(walk.slots[needed - 1].end))) + " after them, " +
                     stamp +
                     ", is not read; a time or a date is no number here: to fit against it, "
                     "write it as one (seconds or days from a start)");
    } else if (walk.numbers > needed && wants_text(notes, note_kind::extra_numbers)) {
        std::string t = std::to_string(walk.numbers) + " numbers, but Nc " + std::to_string(Nc) +
                        " uses the first " + std::to_string(Nc) + " (" + slot_names(Nc) +
                        ") and ignores the rest";
        // Exactly one number too many suggests that Y was forgotten in Nc: 3 numbers with Nc 2
        // lead to the advice to give 3. With grouping_hint set the advice is left out.
        if (walk.numbers == needed + 1 && !(hints & grouping_hint))
            t += "; Nc counts the Y column too, so for Y and " + std::to_string(Nc) +
                 " variables give " + std::to_string(Nc + 1);
        add_note(notes, note_kind::extra_numbers, line, t + hint_text(hints));
    } else if (walk.numbers > needed) {
        // The kind was seen before, so add_note drops this empty text and raises the count.
        add_note(notes, note_kind::extra_numbers, line, {});
    }

    // Columns count from 1; 0 means that there is no empty field.
    if (const std::size_t column = empty_field_column(text, walk.stop)) {
        std::string t;
        if (wants_text(notes, note_kind::empty_field))
            t = "an empty field at column " + std::to_string(column) + " in " + quoted(text, 40) +
                ": a run of blanks and commas is one gap, so the numbers after it move one "
                "column to the left; write the missing number, or mark the line with * to "
                "skip it";
        add_note(notes, note_kind::empty_field, line, t);
    }

    // Slots past the needed ones are not looked at, since the fit does not use them.
    for (std::size_t s = 0; s < needed; ++s) {
        if (!has_value(walk, s)) continue;
        const slot_look& look = walk.slots[s];
        const std::string_view glued = glued_after(text, look.end);
        // The cut went through this number if the number, with what is glued to it, reaches the
        // end of the kept text and the lost text goes on without a gap. With "12.3" kept last and
        // "45 6" lost, 12.3 was read for 12.345; had the lost text begun with a blank, the number
        // would be whole.
        const bool reaches_cut = context.cut && look.end + glued.size() == text.size() &&
                                 !context.cut_text.empty() && !is_gap(context.cut_text[0]);
        // Tested before glued.empty(), because a number cut between two digits has nothing glued
        // to it in the kept text and would be passed over.
        if (reaches_cut) {
            std::string t;
            if (wants_text(notes, note_kind::cut_number))
                t = "longer than " + std::to_string(max_line_length) +
                    " characters, so it is cut inside " + slot_name(s, Nc) + ": read as " +
                    quoted(text.substr(look.at, look.end - look.at)) +
                    (glued.empty() ? ""
                                   : " from " + quoted(text.substr(look.at, look.end - look.at +
                                                                                glued.size()))) +
                    ", and " + quoted(glued_after(context.cut_text, 0)) +
                    " is cut off; write fewer digits or fewer columns, so that every line "
                    "has at most " +
                    std::to_string(max_line_length) + " characters";
            add_note(notes, note_kind::cut_number, line, t);
            break;
        }
        if (glued.empty()) continue;
        std::string t;
        if (wants_text(notes, note_kind::glued_text)) {
            const std::string read = quoted(text.substr(look.at, look.end - look.at));
            const std::string field =
                quoted(text.substr(look.at, look.end - look.at + glued.size()));
            // The next number starts where this one ends, so the scan split one field into two
            // values. This case goes first, as its advice, a separator, differs from that for a
            // unit or an exponent.
            if (has_value(walk, s + 1) && walk.slots[s + 1].at == look.end) {
                const slot_look& next = walk.slots[s + 1];
                t = slot_name(s, Nc) + " is read as " + read + " and " + slot_name(s + 1, Nc) +
                    " as " + quoted(text.substr(next.at, next.end - next.at)) + " from " + field +
                    ": the numbers touch, so they may be split in the wrong place; put a "
                    "blank or comma between them";
            } else if (is_d_exponent(text, look.end)) {
                t = slot_name(s, Nc) + " is read as " + read + " from " + field +
                    ": a D exponent is not read (a FORTRAN number?); write the exponent with E";
            } else {
                t = slot_name(s, Nc) + " is read as " + read + " from " + field + ", and " +
                    quoted(glued) +
                    " directly after it is not part of a number (a unit, a time, a date, a D "
                    "exponent?); write the value as a plain number followed by a blank or "
                    "comma";
            }
            t += hint_text(hints & (decimal_comma_hint | grouping_hint));
        }
        add_note(notes, note_kind::glued_text, line, t);
        // One note a line is enough, and going on would count the same line twice.
        break;
    }

    if (context.nul_column != 0) {
        std::string t;
        if (wants_text(notes, note_kind::nul_in_line))
            t = "a NUL byte at column " + std::to_string(context.nul_column) +
                " ends the line, and the rest of the line is not read (a damaged file?)";
        add_note(notes, note_kind::nul_in_line, line, t);
    }
}

// Expects later to hold lines that follow those of earlier: a first line that earlier already has
// is kept without comparing the two.
void add_later(data_notes& earlier, const data_notes& later, std::int64_t later_start) {
    for (std::size_t k = 0; k < note_kind_count; ++k) {
        if (earlier.lines[k] == 0 && later.lines[k] != 0) {
            earlier.first_line[k] = later_start + later.first_line[k];
            earlier.first_text[k] = later.first_text[k];
        }
        earlier.lines[k] += later.lines[k];
    }
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c) {
        if (earlier.lines_with_count[c] == 0 && later.lines_with_count[c] != 0) {
            earlier.first_with_count[c] = later_start + later.first_with_count[c];
            earlier.shape_with_count[c] = later.shape_with_count[c];
        }
        earlier.lines_with_count[c] += later.lines_with_count[c];
    }
    if (earlier.star_lines == 0 && later.star_lines != 0) {
        earlier.first_star_line = later_start + later.first_star_line;
        earlier.star_run = later.star_run;
        earlier.star_shape = later.star_shape;
    }
    earlier.star_lines += later.star_lines;
    earlier.comment_lines += later.comment_lines;
    // 0 means that no Nc was recorded yet; otherwise that of earlier stays.
    if (earlier.Nc == 0) earlier.Nc = later.Nc;
}

// Finds the first line without having stored it apart: the smallest of the first lines of all
// counts that occur.
first_data_line first_data_line_of(const data_notes& notes) {
    first_data_line first;
    for (std::size_t c = 0; c <= max_numbers_in_line; ++c)
        if (notes.lines_with_count[c] != 0 &&
            (first.line == 0 || notes.first_with_count[c] < first.line))
            first = {notes.first_with_count[c], c, notes.shape_with_count[c]};
    return first;
}

void report_notes(const data_notes& notes, const place_words& place, finding_sink& findings) {
    struct entry {
        std::int64_t line;
        // A view, not a copy: it points into notes or into count_text and star_text below. Those
        // two are therefore declared outside their if blocks and must not change once their entry
        // is pushed.
        std::string_view text; // what follows "line N: "
        std::int64_t lines;
    };
    std::vector<entry> entries;
    for (std::size_t k = 0; k < note_kind_count; ++k)
        if (notes.lines[k] != 0)
            entries.push_back({notes.first_line[k], notes.first_text[k], notes.lines[k]});

    // The count of the first data line is the one the others are held to:
    // a line of another count is worth a note where the shorter of the two
    // shows that a value the fit uses may have moved, and the first such is
    // named.
    const first_data_line first = first_data_line_of(notes);
    const auto used = static_cast<std::size_t>(notes.Nc);
    // While other equals first.numbers, no deviating count was found.
    std::size_t other = first.numbers;
    std::int64_t other_lines = 0;
    for (std::size_t c = 0; c <= max_numbers_in_line && first.line != 0; ++c) {
        if (c == first.numbers || notes.lines_with_count[c] == 0) continue;
        const line_shape& shape = notes.shape_with_count[c];
        // may_lack_a_used_value takes the longer shape first, and the first data line can be
        // either of the two.
        const bool shorter = c < first.numbers;
        if (!may_lack_a_used_value(shorter ? first.shape : shape, shorter ? shape : first.shape,
                                   used))
            continue;
        // Adds up all counts that qualify, though the message names one: if the first line has 4
        // numbers, lines with 3 and with 5 may go into the same total.
        other_lines += notes.lines_with_count[c];
        // Of several such counts, the one seen earliest in the file is named.
        if (other == first.numbers || notes.first_with_count[c] < notes.first_with_count[other])
            other = c;
    }
    std::string count_text;
    if (other != first.numbers) {
        const auto numbers = [](std::size_t n) {
            return std::to_string(n) + (n == 1 ? " number" : " numbers");
        };
        const bool shorter = other < first.numbers;
        const line_shape& longer = shorter ? first.shape : notes.shape_with_count[other];
        const line_shape& blank_one = shorter ? notes.shape_with_count[other] : first.shape;
        // A negative result means that no single blank column explains the difference, and the
        // vaguer text is used.
        const int blank =
            blank_field(longer, blank_one, std::min<std::size_t>(used, blank_one.fields));
        count_text = numbers(other) + ", but the first data line (" + place(first.line) + ") has " +
                     std::to_string(first.numbers);
        if (blank >= 0) {
            // The blank is in the line with fewer numbers, which may be the first data line
            // itself, while the entry still stands under the other line.
            const std::int64_t blank_line = shorter ? notes.first_with_count[other] : first.line;
            count_text += ": the columns line up, and " + field_text(longer, blank, notes.Nc) +
                          " is blank in " + place(blank_line) +
                          ", so the numbers after it move one column to the left; write the "
                          "value in it (FORTRAN reads a blank field as 0)";
        } else {
            count_text += "; a missing value in a file separated by tabs or blanks moves the "
                          "values after it one column to the left";
        }
        entries.push_back({notes.first_with_count[other], count_text, other_lines});
    }

    // A comment of stars and numbers whose fields stand where those of the
    // first data line, padded as fixed columns are, do: a value too wide for
    // its field.
    std::string star_text;
    if (notes.star_lines != 0 && first.line != 0) {
        const line_shape& star = notes.star_shape;
        // The ends are compared and not the starts, since padded numbers in a fixed column end at
        // the same place whatever their width: "****" and " 2.0" both end at 4. One field out of
        // place drops the note.
        bool aligned = star.fields >= used && first.shape.fields >= used && first.shape.padded;
        for (std::size_t k = 0; aligned && k < star.fields && k < first.shape.fields; ++k)
            aligned = star.end[k] == first.shape.end[k];
        if (aligned) {
            star_text = "begins with " + quoted(std::string(notes.star_run, '*')) +
                        " in the field of Y, and numbers follow in the columns of the data: a "
                        "FORTRAN value too wide for its field is written as stars, and a line "
                        "that begins with * is a comment, so this observation is left out; "
                        "widen the field in the program's FORMAT and write the file again";
            entries.push_back({notes.first_star_line, star_text, notes.star_lines});
        }
    }
    // Stable, so that entries of the same line keep the order in which they were pushed: the kinds
    // in enum order, then the count, then the stars.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry& a, const entry& b) { return a.line < b.line; });
    for (const entry& e : entries) {
        const bool begins = e.text.starts_with("begins with ");
        std::string text = place(e.line) + (begins ? " " : ": ");
        text += e.text;
        // The line named is not counted again: 3 lines give "(and 2 more lines like it)".
        if (e.lines > 1)
            text += " (and " + std::to_string(e.lines - 1) +
                    (e.lines == 2 ? " more line" : " more lines") + " like it)";
        findings.add(finding_kind::data, std::move(text), e.line);
    }
}

std::string explain_early_end(early_end why, const std::string& where, const file_rest& rest) {
    // Of a long rest only its start was read: its lines are the least it holds.
    const std::string unread = rest.counted
                                   ? "the " + lines_text(rest.text_lines) + " (" +
                                         std::to_string(rest.bytes) + " bytes) after it" +
                                         (rest.text_lines == 1 ? " is" : " are") + " not read"
                                   : "the " + std::to_string(rest.bytes) + " bytes after it (" +
                                         lines_text(rest.text_lines) + " of text in the first " +
                                         std::to_string(rest_read_limit) + " of them) are not read";
    switch (why) {
    case early_end::dollar_line:
        return where + " begins with \"$\", which ends the data, so " + unread +
               "; if the \"$\" is a currency sign, remove it";
    case early_end::nul_line:
        return where + " begins with a NUL byte, which ends the data, so " + unread +
               " (a damaged file, or UTF-16 text?)";
    // default shares this branch, so that the function returns a text for any value.
    case early_end::ctrl_z:
    default:
        return "a Ctrl-Z byte after " + where + " ends the text of the file, so " + unread;
    }
}

// Judges by the second character alone and takes it for granted that the first is "$". "$12.50",
// "$-5" and "$.5" give true; "$" and "$ 12" give false.
bool looks_like_a_value(std::string_view dollar_line) {
    if (dollar_line.size() < 2) return false;
    const char c = dollar_line[1];
    return is_digit(c) || c == '-' || c == '+' || c == '.';
}

} // namespace zanfo
