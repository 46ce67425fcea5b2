#pragma once

#include "analytics/TallyJsonBase.h"
#include "analytics/TallyJsonParser.h"
#include "analytics/TallyJsonParserProtocol.h"
#include "analytics/TallyJsonWriter.h"
#include "analytics/TallyJsonWriterProtocol.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One object that both reads and writes the analytics kit's JSON through an owned parser and writer.
// After a failure its own error trace is a copy of the failing component's, and the error
// out-parameter (when given) receives that trace's last, outermost error.
class TallyJSON : public TallyJsonBase, public TallyJsonParserProtocol, public TallyJsonWriterProtocol {
public:
    TallyJSON();

    std::optional<std::string> stringWithObject(const pf::Value& value) override;
    std::optional<std::string> stringWithObject_allowScalar_error(const pf::Value& value, bool allowScalar, pf::Error* error);
    std::optional<std::string> stringWithFragment_error(const pf::Value& value, pf::Error* error);
    std::optional<std::string> stringWithObject_error(const pf::Value& value, pf::Error* error);

    std::optional<pf::Value> objectWithString(std::optional<std::string_view> text) override;
    std::optional<pf::Value> objectWithString_allowScalar_error(std::optional<std::string_view> text, bool allowScalar, pf::Error* error);
    std::optional<pf::Value> fragmentWithString_error(std::optional<std::string_view> text, pf::Error* error);
    std::optional<pf::Value> objectWithString_error(std::optional<std::string_view> text, pf::Error* error);

    // The parser's limit; setting it sets both components'.
    std::uint32_t maxDepth() const { return jsonParser_->maxDepth(); }
    void setMaxDepth(std::uint32_t maxDepth);
    bool humanReadable() const override { return jsonWriter_->humanReadable(); }
    void setHumanReadable(bool humanReadable) override { jsonWriter_->setHumanReadable(humanReadable); }
    bool sortKeys() const override { return jsonWriter_->sortKeys(); }
    void setSortKeys(bool sortKeys) override { jsonWriter_->setSortKeys(sortKeys); }

    TallyJsonWriter& jsonWriter() { return *jsonWriter_; }
    TallyJsonParser& jsonParser() { return *jsonParser_; }

private:
    void takeErrorsOf(const TallyJsonBase& component, pf::Error* error);

    std::unique_ptr<TallyJsonWriter> jsonWriter_;
    std::unique_ptr<TallyJsonParser> jsonParser_;
};
