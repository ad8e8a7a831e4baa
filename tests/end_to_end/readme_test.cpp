// The README quotes runs of the examples. Each block after a "<!-- console -->"
// line starts with the command ("$ ./zanfo ARGS", run in build/release as the
// README's first command does) and then holds the whole console text; each
// block after "<!-- excerpt FILE -->" holds pieces of a result file of the
// run quoted last, separated by "..." lines, in file order. The program must
// still print and write exactly that, and every example must be shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::lines_of;
using zanfo::test::read_file;

const fs::path examples_dir = ZANFO_EXAMPLES_DIR;

struct quoted_block {
    std::string marker; // "console" or the name of a result file
    std::size_t line;   // of the marker, counted from 1
    std::vector<std::string> text;
};

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += lines[i] + '\n';
    return text;
}

std::vector<quoted_block> quoted_blocks(const std::vector<std::string>& readme) {
    std::vector<quoted_block> blocks;
    const std::string excerpt = "<!-- excerpt ";
    for (std::size_t i = 0; i < readme.size(); ++i) {
        quoted_block block{"", i + 1, {}};
        if (readme[i] == "<!-- console -->")
            block.marker = "console";
        else if (readme[i].starts_with(excerpt) && readme[i].ends_with(" -->"))
            block.marker = readme[i].substr(excerpt.size(), readme[i].size() - excerpt.size() - 4);
        else
            continue;
        EXPECT_TRUE(i + 1 < readme.size() && readme[i + 1].starts_with("```"))
            << "README line " << i + 1 << ": a marker must be followed by a code block";
        std::size_t j = i + 2;
        for (; j < readme.size() && readme[j] != "```"; ++j) block.text.push_back(readme[j]);
        EXPECT_LT(j, readme.size()) << "README line " << i + 1 << ": the block is not closed";
        blocks.push_back(block);
        i = j;
    }
    return blocks;
}

// Runs the quoted command where the README runs it: in build/release of a
// copy of the tree, so that the data path prints as quoted.
struct quoted_run {
    std::string console;
    int status = -1;
    std::map<std::string, std::string> files;
};

quoted_run run_as_quoted(const std::vector<std::string>& args) {
    zanfo::test::temp_dir dir;
    fs::copy(examples_dir, dir.path() / "examples", fs::copy_options::recursive);
    fs::create_directories(dir.path() / "build" / "release");
    fs::current_path(dir.path() / "build" / "release");
    const auto result = zanfo::test::run_binary(args);
    quoted_run run{result.console, result.status, {}};
    for (const char* name : zanfo::test::result_files)
        if (fs::exists(name)) run.files[name] = read_file(name);
    return run;
}

void check_excerpt(const quoted_block& block, const std::string& file) {
    // Each piece must stand in the file as whole lines, after the piece before it.
    std::size_t from = 0, at = 0;
    for (std::size_t i = 0; i <= block.text.size(); ++i) {
        if (i < block.text.size() && block.text[i] != "...") continue;
        const std::string piece = joined(block.text, from, i);
        from = i + 1;
        if (piece.empty()) continue;
        std::size_t found = at;
        while ((found = file.find(piece, found)) != std::string::npos && found > 0 &&
               file[found - 1] != '\n')
            ++found;
        ASSERT_NE(found, std::string::npos) << "README line " << block.line << ": " << block.marker
                                            << " does not hold, at this place, the lines\n"
                                            << piece << "it reads\n"
                                            << file;
        at = found + piece.size();
    }
}

TEST(Readme, QuotedRunsAreWhatTheProgramPrints) {
    const auto readme = lines_of(read_file(examples_dir.parent_path() / "README.md"));
    const auto blocks = quoted_blocks(readme);
    ASSERT_FALSE(blocks.empty()) << "README quotes no run";
    ASSERT_EQ(blocks.front().marker, "console") << "an excerpt needs a run before it";

    std::set<std::string> shown;
    std::string first_command;
    quoted_run last;
    const std::string prompt = "$ ./zanfo ";
    for (const auto& block : blocks) {
        SCOPED_TRACE("README line " + std::to_string(block.line));
        if (block.marker != "console") {
            ASSERT_TRUE(last.files.count(block.marker)) << "the run wrote no " << block.marker;
            check_excerpt(block, last.files[block.marker]);
            continue;
        }
        ASSERT_FALSE(block.text.empty());
        ASSERT_TRUE(block.text[0].starts_with(prompt)) << "a run starts with " << prompt;
        const std::string command = block.text[0].substr(2);
        if (first_command.empty()) first_command = command;
        const auto args = words_of(block.text[0].substr(prompt.size()));
        ASSERT_FALSE(args.empty());
        shown.insert(fs::path(args[0]).filename().string());
        last = run_as_quoted(args);
        EXPECT_EQ(last.status, 0);
        EXPECT_EQ(last.console, joined(block.text, 1, block.text.size()));
    }

    // Every data set has its run; a script is named where the README shows its use.
    const std::string whole = read_file(examples_dir.parent_path() / "README.md");
    for (const auto& entry : fs::directory_iterator(examples_dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".py")
            EXPECT_NE(whole.find("examples/" + name), std::string::npos)
                << "README does not name the example script " << name;
        else
            EXPECT_TRUE(shown.count(name)) << "README shows no run of the example " << name;
    }
    // The quick start is the run of the README's first command, the first line
    // of its first code block. It runs in a subshell, so that the next line of
    // the block, pasted with it, starts in the repository's folder again.
    const auto opening = std::find_if(readme.begin(), readme.end(), [](const std::string& line) {
        return line.starts_with("```");
    });
    ASSERT_TRUE(opening != readme.end() && opening + 1 != readme.end()) << "README has no command";
    EXPECT_TRUE(opening[1].ends_with("(cd build/release && " + first_command + ")")) << opening[1];
}

// A newcomer finds every source file in the source map of
// docs/architecture.md: a file that is added, moved or renamed must be named
// there.
TEST(Readme, SourceMapNamesEverySourceFile) {
    const std::string page = read_file(examples_dir.parent_path() / "docs" / "architecture.md");
    const std::size_t from = page.find("## Source map");
    ASSERT_NE(from, std::string::npos) << "docs/architecture.md has no source map";
    const std::string map = page.substr(from, page.find("\n## ", from + 1) - from);
    const fs::path src = examples_dir.parent_path() / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path& file = entry.path();
        // A pair is named by its stem, a lone header by its whole name.
        const fs::path pair = fs::path(file).replace_extension(".cpp");
        const bool lone_header = file.extension() == ".hpp" && !fs::exists(pair);
        const std::string name = lone_header ? file.filename().string() : file.stem().string();
        EXPECT_NE(map.find("`" + name + "`"), std::string::npos)
            << fs::relative(file, src)
            << " is not named in the source map of docs/architecture.md as `" << name << "`";
    }
}

// The README sends a reader to the pages of docs/ and they to each other: a
// page that is renamed or moved must not leave a link to nothing. Links
// with a scheme lead out of the tree and are not followed.
TEST(Readme, LinksLeadToFiles) {
    const fs::path top = examples_dir.parent_path();
    std::vector<fs::path> pages{top / "README.md"};
    for (const auto& entry : fs::directory_iterator(top / "docs"))
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    for (const fs::path& page : pages) {
        const std::string text = read_file(page);
        for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at)) {
            at += 2;
            const std::size_t end = text.find(')', at);
            ASSERT_NE(end, std::string::npos) << page << ": a link is not closed";
            std::string target = text.substr(at, end - at);
            if (target.find(':') != std::string::npos) continue;
            target = target.substr(0, target.find('#'));
            if (target.empty()) continue; // a heading of the same page
            EXPECT_TRUE(fs::exists(page.parent_path() / target))
                << fs::relative(page, top) << " links to " << target << ", which is not there";
        }
    }
}

} // namespace
