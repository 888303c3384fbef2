/*
 * Checks inline_scripts, which returns the text of each script element without a src attribute, in
 * document order, following HTML tokenizer rules for tags, comments, raw-text elements and script
 * escaping. It also checks script_text_as_parsed, which turns that text into what a parser hands
 * over before it is digested.
 */
#include "assets/inline_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::tools {
namespace {

// what names the case in failure output; scripts lists the expected texts in order.
struct Case {
    const char* what;
    std::string html;
    std::vector<std::string_view> scripts;
};

// Notable cases: "</scripts>" does not close because a delimiter must follow the name. Inside
// "<!--", "</script>" still closes unless a "<script>" came first, while "-->" cancels that state.
// style and title hide script tags. A page that ends inside a script or tag yields nothing for it.
TEST(InlineScripts, FindsTheTextBetweenStartAndEndTagAsAParserDoes) {
    const std::vector<Case> cases = {
        {"plain", "<script>a()</script>", {"a()"}},
        {"white space kept", "<p>x</p><script>\n  b();\n</script>", {"\n  b();\n"}},
        {"two, in document order", "<script>one</script><p></p><script>two</script>", {"one", "two"}},
        {"src loads, no inline text", "<script src=\"x.js\"></script><script>c</script>", {"c"}},
        {"src in any case, unquoted", "<script SRC=x.js></script>", {}},
        {"src without a value", "<script async src></script>", {}},
        {"data-src is not src", "<script data-src=\"x.js\">d</script>", {"d"}},
        {"src as a value is not src", "<script title='src'>e</script>", {"e"}},
        {"tags in upper case", "<SCRIPT type=module>f</SCRIPT >", {"f"}},
        {"> inside a quoted value", "<script type=\"a>b\" data-x='c>d'>g</script>", {"g"}},
        {"self-closing slash ignored", "<script/>h</script>", {"h"}},
        {"end tag needs a delimiter", "<script>i</scripts>j</script/>", {"i</scripts>j"}},
        {"end tag with attributes", "<script>k</script foo=\">\">", {"k"}},
        {"escaped text ends at the end tag", "<script><!-- l </script> -->", {"<!-- l "}},
        {"double-escaped end tag does not end",
         "<script><!--<script>m</script>n--></script>",
         {"<!--<script>m</script>n-->"}},
        {"--> leaves the escaped text", "<script><!-- o --><script></script>", {"<!-- o --><script>"}},
        {"comment outside", "<!-- <script>no</script> --><script>p</script>", {"p"}},
        {"short comment", "<!--><script>q</script>", {"q"}},
        {"style is raw text", "<style>/* <script>no</script> */</style><script>r</script>", {"r"}},
        {"title is raw text", "<title><script>no</script></title><script>s</script>", {"s"}},
        {"markup in an attribute", "<div title=\"<script>no</script>\"></div><script>t</script>", {"t"}},
        {"doctype and processing instruction", "<!DOCTYPE html><?xml v?><script>u</script>", {"u"}},
        {"page ends in the script", "<script>v", {}},
        {"page ends in the end tag name", "<script>w</script", {}},
        {"page ends in the start tag", "<script type=\"x", {}},
        {"no script", "<p>nothing</p>", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.what;
    }
}

// CR LF and a lone CR each become LF, so "\n\r\n" gives two LFs. A NUL becomes U+FFFD in UTF-8;
// the length-3 string_view keeps the NUL from ending the literal.
TEST(InlineScripts, TextIsDigestedAfterTheParsersNewLineAndNulRules) {
    EXPECT_EQ(script_text_as_parsed("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
    EXPECT_EQ(script_text_as_parsed(std::string_view("x\0y", 3)), "x\xEF\xBF\xBDy");
    EXPECT_EQ(script_text_as_parsed("unchanged"), "unchanged");
}

}  // namespace
}  // namespace quorvel::tools
