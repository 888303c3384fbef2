#include "url/url_pattern.h"

#include "url/url_pattern_canonical.h"
#include "url/url_pattern_tokens.h"

namespace quorvel::url {
namespace {

using pattern::Component;
using pattern::ComponentOptions;
using pattern::Token;
using pattern::TokenType;

// The two strings passed to Component::compile for each kind of component: hostname patterns use
// ".", pathname patterns "/" for both, and all other components use empty strings.
const ComponentOptions kDefaultOptions{"", ""};
const ComponentOptions kHostnameOptions{".", ""};
const ComponentOptions kPathnameOptions{"/", "/"};

constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// A protocol pattern counts as special when it matches any of the six schemes, so a wildcard
// protocol that matches "https" makes hostname, path and search canonicalisation special.
bool matches_special_scheme(const Component& protocol) {
    for (auto scheme : kSpecialSchemes)
        if (protocol.matches(scheme)) return true;
    return false;
}

Result<Component> compile_protocol(std::string_view text) {
    return Component::compile(text, kDefaultOptions, pattern::canonical_protocol);
}

// Splits a constructor string into components, walking its tokens with a state per
// component; a component's text runs from where its state began to the token that ends it.
class ConstructorParser {
public:
    // Only a view is kept, and component_text reads it during run(), so the text must stay alive
    // until run() returns.
    explicit ConstructorParser(std::string_view input) : input_(input) {}

    Result<UrlPatternInit> run() {
        auto tokens = pattern::tokenize(input_, pattern::TokenizePolicy::Lenient);
        if (!tokens) return std::move(tokens).take_error();
        tokens_ = std::move(tokens).value();

        while (index_ < tokens_.size()) {
            // Each token normally advances the index by one; change_state and rewind set
            // increment_ to 0, so the index they chose is not moved on by the loop.
            increment_ = 1;
            if (tokens_[index_].type == TokenType::End) {
                // Reaching the end in Init means no ':' ever ended a protocol, so the text is
                // re-read from its start as a path, search or hash: "/a?b" gives the pathname "/a"
                // and the search "b".
                if (state_ == State::Init) {
                    // No protocol anywhere: the whole text is a path, search or hash.
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    index_ += increment_;
                    continue;
                }
                if (state_ == State::Authority) {
                    rewind_and_set(State::Hostname);
                    index_ += increment_;
                    continue;
                }
                // Moving to Done stores the text of the component still open.
                change_state(State::Done, 0);
                break;
            }
            // Group braces are counted; while inside one, only the closing token is handed on to
            // step().
            if (tokens_[index_].type == TokenType::Open) {
                ++group_depth_;
                index_ += increment_;
                continue;
            }
            // Inside "{...}" nothing ends a component.
            if (group_depth_ > 0) {
                if (tokens_[index_].type == TokenType::Close) {
                    --group_depth_;
                } else {
                    index_ += increment_;
                    continue;
                }
            }
            if (auto done = step(); !done) return std::move(done).take_error();
            index_ += increment_;
        }
        // A hostname written without a port gets an empty port, so it matches only addresses
        // without a non-default port, where compile would otherwise use "*".
        if (result_.hostname && !result_.port) result_.port = "";
        return std::move(result_);
    }

private:
    enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

    // Each state watches for the token that ends its component; a change_state with skip 1 drops
    // that delimiter from both components.
    Outcome step() {
        switch (state_) {
            case State::Init:
                // A ':' in Init shows that the text so far is a protocol, so the parser rewinds
                // and reads it again in the Protocol state.
                if (is_char(index_, ':')) rewind_and_set(State::Protocol);
                break;
            case State::Protocol:
                if (is_char(index_, ':')) {
                    if (auto done = compute_protocol_special(); !done) return done;
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    // "://" skips three tokens into the authority; a special protocol goes to the
                    // authority even without the slashes ("https:h/p"), and any other protocol
                    // goes straight to the path, as in "data:…".
                    if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
                        next = State::Authority;
                        skip = 3;
                    } else if (protocol_special_) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::Authority:
                // Authority is a lookahead state: an '@' means credentials come first, so the
                // parser rewinds as Username, while '/', a search or a hash means there are none,
                // so it rewinds as Hostname.
                if (is_char(index_, '@'))
                    rewind_and_set(State::Username);
                else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix())
                    rewind_and_set(State::Hostname);
                break;
            case State::Username:
                if (is_char(index_, ':'))
                    change_state(State::Password, 1);
                else if (is_char(index_, '@'))
                    change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_char(index_, '@')) change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // Bracket depth keeps the colons of an IPv6 hostname from starting the port.
                if (is_char(index_, '['))
                    ++ipv6_depth_;
                else if (is_char(index_, ']'))
                    --ipv6_depth_;
                else if (is_char(index_, ':') && ipv6_depth_ == 0)
                    change_state(State::Port, 1);
                else if (is_char(index_, '/'))
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Port:
                if (is_char(index_, '/'))
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Pathname:
                if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Search:
                if (is_hash_prefix()) change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done: break;
        }
        return {};
    }

    // Init, Authority and Done hold no text of their own, so they have no field.
    std::optional<std::string>* field(State state) {
        switch (state) {
            case State::Protocol: return &result_.protocol;
            case State::Username: return &result_.username;
            case State::Password: return &result_.password;
            case State::Hostname: return &result_.hostname;
            case State::Port: return &result_.port;
            case State::Pathname: return &result_.pathname;
            case State::Search: return &result_.search;
            case State::Hash: return &result_.hash;
            default: return nullptr;
        }
    }

    // Stores the text from component_start_ up to the current token in the field of the state
    // being left, then starts the next component after skipping skip tokens.
    void change_state(State next, std::size_t skip) {
        if (auto* component = field(state_)) *component = component_text();
        const bool before_hostname = state_ == State::Protocol || state_ == State::Authority ||
                                     state_ == State::Username || state_ == State::Password;
        const bool before_pathname = before_hostname || state_ == State::Hostname || state_ == State::Port;
        const bool before_search = before_pathname || state_ == State::Pathname;
        // A component skipped over between two written ones is empty, not "anything":
        // "https://h?q" has the path "/", "https://h#f" an empty search.
        if (state_ != State::Init && next != State::Done) {
            if (before_hostname && !result_.hostname &&
                (next == State::Port || next == State::Pathname || next == State::Search || next == State::Hash))
                result_.hostname = "";
            if (before_pathname && !result_.pathname && (next == State::Search || next == State::Hash))
                result_.pathname = protocol_special_ ? "/" : "";
            if (before_search && !result_.search && next == State::Hash) result_.search = "";
        }
        state_ = next;
        index_ += skip;
        component_start_ = index_;
        increment_ = 0;
    }

    // Returning to the component's first token with increment_ 0 makes the loop read that token
    // again under the new state.
    void rewind() {
        index_ = component_start_;
        increment_ = 0;
    }
    void rewind_and_set(State state) {
        rewind();
        state_ = state;
    }

    // An index past the end gives the last token instead, so lookaheads such as index_ + 2 never
    // read out of range.
    const Token& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }

    // Whether the token is the plain character `c`, not part of pattern syntax.
    bool is_char(std::size_t index, char c) const {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != c) return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    bool is_hash_prefix() const { return is_char(index_, '#'); }

    // A "?" starts the search unless it is a modifier of the group just before it.
    bool is_search_prefix() const {
        if (is_char(index_, '?')) return true;
        if (tokens_[index_].value != "?") return false;
        if (index_ == 0) return true;
        const TokenType previous = safe_token(index_ - 1).type;
        return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
               previous != TokenType::Asterisk;
    }

    // The text is sliced from the input by the tokens' offsets, so it keeps the original spelling,
    // escapes included.
    std::string component_text() const {
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = tokens_[index_].index;
        return std::string(input_.substr(start, end - start));
    }

    // The protocol text is compiled here already, because whether it matches a special scheme
    // decides whether an authority follows without "//".
    Outcome compute_protocol_special() {
        auto protocol = compile_protocol(component_text());
        if (!protocol) return fail("protocol: " + protocol.error());
        protocol_special_ = matches_special_scheme(protocol.value());
        return {};
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    UrlPatternInit result_;
    // Index of the token where the current component's text begins.
    std::size_t component_start_ = 0;
    std::size_t index_ = 0;
    std::size_t increment_ = 1;
    // Nesting depth of "{…}" groups; while above zero no delimiter ends a component.
    int group_depth_ = 0;
    int ipv6_depth_ = 0;
    bool protocol_special_ = false;
    State state_ = State::Init;
};

// A hostname is IPv6 when it starts with '[', or with '{' or '\' followed by '['; a single
// character never counts.
bool is_ipv6_hostname(std::string_view text) {
    if (text.size() < 2) return false;
    return text[0] == '[' || ((text[0] == '{' || text[0] == '\\') && text[1] == '[');
}

}  // namespace

Result<UrlPatternInit> UrlPattern::parse(std::string_view constructor_string) {
    auto init = ConstructorParser(constructor_string).run();
    // A pattern without a protocol would need a base address to resolve against, and none is
    // supported.
    if (init && !init->protocol) return fail("a relative pattern needs a base address");
    return init;
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
    auto init = parse(constructor_string);
    if (!init) return std::move(init).take_error();
    return compile(init.value());
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
    // An absent component becomes "*" and matches anything.
    auto text = [](const std::optional<std::string>& value) { return value.value_or("*"); };
    std::string protocol = text(init.protocol);
    if (!protocol.empty() && protocol.back() == ':') protocol.pop_back();
    std::string port = text(init.port);
    std::string search = text(init.search);
    if (!search.empty() && search.front() == '?') search.erase(0, 1);
    std::string hash = text(init.hash);
    if (!hash.empty() && hash.front() == '#') hash.erase(0, 1);
    const std::string hostname = text(init.hostname);

    // "https://h:443/*" is "https://h/*": addresses drop their scheme's default port.
    if (auto port_number = default_port(protocol); port_number && port == std::to_string(*port_number)) port.clear();

    // The slot order must match the eight texts that test() builds from a Url.
    std::array<std::optional<Component>, 8> components;
    auto protocol_component = compile_protocol(protocol);
    if (!protocol_component) return fail("protocol: " + protocol_component.error());
    const bool special = matches_special_scheme(protocol_component.value());
    components[0] = std::move(protocol_component).value();

    struct Rest {
        const char* name;
        std::string text;
        const ComponentOptions& options;
        pattern::EncodingCallback encode;
    };
    const Rest rest[] = {
        {"username", text(init.username), kDefaultOptions, pattern::canonical_username},
        {"password", text(init.password), kDefaultOptions, pattern::canonical_password},
        {"hostname", hostname, kHostnameOptions,
         is_ipv6_hostname(hostname)
             ? pattern::EncodingCallback(pattern::canonical_ipv6_hostname)
             : [special](std::string_view piece) { return pattern::canonical_hostname(piece, special); }},
        {"port", port, kDefaultOptions, pattern::canonical_port},
        // Paths of special schemes are segmented by "/"; other schemes' paths are opaque text.
        {"pathname", text(init.pathname), special ? kPathnameOptions : kDefaultOptions,
         special ? pattern::EncodingCallback(pattern::canonical_pathname)
                 : pattern::EncodingCallback(pattern::canonical_opaque_pathname)},
        {"search", search, kDefaultOptions,
         [special](std::string_view piece) { return pattern::canonical_search(piece, special); }},
        {"hash", hash, kDefaultOptions, pattern::canonical_hash},
    };
    for (std::size_t i = 0; i < std::size(rest); ++i) {
        auto component = Component::compile(rest[i].text, rest[i].options, rest[i].encode);
        if (!component) return fail(std::string(rest[i].name) + ": " + component.error());
        components[i + 1] = std::move(component).value();
    }
    return UrlPattern(std::move(components));
}

bool UrlPattern::test(const Url& url) const {
    // An absent port, query or fragment tests as the empty string, so a pattern cannot tell "?"
    // from no query.
    const std::string port = url.port() ? std::to_string(*url.port()) : "";
    const std::string_view texts[8] = {
        url.scheme(),
        url.username(),
        url.password(),
        url.host(),
        port,
        url.path(),
        url.query() ? std::string_view(*url.query()) : std::string_view(),
        url.fragment() ? std::string_view(*url.fragment()) : std::string_view(),
    };
    for (std::size_t i = 0; i < 8; ++i)
        if (!components_[i]->matches(texts[i])) return false;
    return true;
}

}  // namespace quorvel::url
