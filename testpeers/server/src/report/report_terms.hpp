// The pieces the report engines share: the tokenizer of report script
// text, the run that records a report's output or its first fault, and the
// reader of member-selection statements (member terms, <Link expressions,
// output and shared-member commands) that both the member-selection form
// and the wizard's form contain. The reader hands each selected member and
// each dynamic-time-series term to its engine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/testserver/model.hpp"
#include "outline_nodes.hpp"
#include "cvn/testserver/report_engine.hpp"

namespace cvn::testserver::report_terms {

enum class Tok { End, Brace, Angle, Text, Word, LParen, RParen, Comma, Bang, Op, Bad };

struct Token {
    Tok kind = Tok::End;
    std::string text;  // command word, unescaped text, bare word or operator
};

// Blanks, tabs, CR and LF separate tokens. With comments, "//" at the start
// of a token runs to the end of its line.
class Lexer {
public:
    explicit Lexer(std::string_view text, bool comments = false) : s_(text), comments_(comments) {}

    Token next();
    // A comparison operator (>=, <=, !=, >, <, =) when one stands next;
    // otherwise the next token.
    Token comparison();

private:
    void skip_blanks();
    Token quoted();

    std::string_view s_;
    std::size_t pos_ = 0;
    bool comments_ = false;
};

// A set of outline nodes, and the dimension its terms belong to (the
// universe of NOT).
struct NodeSet {
    std::vector<char> in;
    std::size_t dim = kNoNode;
};

// The run of an engine: its output and its first fault.
class Run {
protected:
    bool ok() const { return run_.fault.empty(); }
    ReportRun refuse(std::string word, std::string fault) {
        fail(std::move(word), std::move(fault));
        return std::move(run_);
    }
    // Records the first fault; later ones are consequences of it.
    void fail(std::string word, std::string fault) {
        if (!ok()) return;
        run_.word = std::move(word);
        run_.fault = std::move(fault);
    }
    ReportRun run_;
};

// Reads the statements of the member-selection form over `db`'s outline:
// "MEMBER", "DTS"("PERIOD"), <Link( expression ), member terms, {OUTMBRNAMES},
// {OUTALTNAMES}, <OUTALT, <outaltselect "TABLE", <outaltreset, <SUPSHARE,
// <SUPSHAREOFF, <PREVIEW, <COL( "DIM", ... ). The engine receives what they
// select through member() and dts().
class SelectionReader : protected Run {
public:
    virtual ~SelectionReader() = default;

protected:
    // form: how a syntax fault names the form ("the selection form").
    SelectionReader(const Database& db, std::string_view script, bool comments, const char* form);

    // A selected member (outline index) and the text that shows it: its
    // name, or its alias when aliases are on.
    virtual void member(std::size_t at, std::string shown) = 0;
    // A dynamic-time-series term, as it shows.
    virtual void dts(std::string shown) = 0;

    void statement();
    void advance() { tok_ = lex_.next(); }
    void syntax();
    bool expect(Tok kind);
    bool text(std::string& out);

    const Database& db_;
    FlatOutline outline_;
    Lexer lex_;
    Token tok_;

private:
    void brace_command();
    void angle_command();
    void select_table();
    void columns();
    void member_condition();
    const DtsMember* find_dts(std::string_view name) const;

    NodeSet expression();
    NodeSet conjunction();
    NodeSet unary();
    void combine(NodeSet& left, const NodeSet& right, bool both);
    NodeSet empty() const;
    NodeSet single(std::size_t at) const;
    std::size_t find_member(const std::string& name);
    std::size_t dimension(const std::string& name);
    bool arguments(std::string& a, std::string* b);
    NodeSet term();
    NodeSet relatives(const std::string& relation, const std::string& name);
    NodeSet level_members(const std::string& dim_name, const std::string& name, bool generation);
    NodeSet at_level(std::size_t dim, bool generation, std::uint16_t number) const;
    NodeSet with_attribute(const std::string& dim_name, const std::string& attribute);
    NodeSet matching(const std::string& x, const std::string& pattern);
    bool generation_or_level(const std::string& name, NodeSet& out) const;

    std::string display(std::size_t at) const;
    std::string dts_display(const DtsMember& d) const;
    void write(const NodeSet& s);

    const char* form_;
    bool aliases_ = false;
    bool suppress_shared_ = false;
    std::string table_;
};

// A value as the data reports write it: the shortest decimal form, or
// "#Missing" for a missing cell.
std::string value_text(const std::optional<double>& v);

}  // namespace cvn::testserver::report_terms
