#pragma once

#include "net/json/JsonStreamParserAdapterDelegate.h"
#include "net/json/JsonStreamParserDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Builds value trees from a stream parser's events and hands each finished outermost container to
// its delegate. The outermost `levelsToSkip` levels are not built; their children are delivered.
//
// An open container gathers its members in a buffer kept per nesting level and reused by every
// container at that level; the container itself is made, at its exact size, when it closes. This
// keeps the allocations per container to the ones its value needs.
class JsonStreamParserAdapter : public JsonStreamParserDelegate {
public:
    // What the innermost open container is.
    enum ContainerType { JsonStreamParserAdapterNone = 0, JsonStreamParserAdapterArray = 1, JsonStreamParserAdapterObject = 2 };

    JsonStreamParserAdapter();

    // Not retained: a delegate that is gone is not told.
    std::weak_ptr<JsonStreamParserAdapterDelegate> delegate() const { return _delegate; }
    void setDelegate(std::weak_ptr<JsonStreamParserAdapterDelegate> delegate) { _delegate = std::move(delegate); }
    std::uint32_t levelsToSkip() const { return _levelsToSkip; }
    void setLevelsToSkip(std::uint32_t levels) { _levelsToSkip = levels; }

    void parserFoundObjectStart(JsonStreamParser& parser) override;
    void parser_foundObjectKey(JsonStreamParser& parser, std::string key) override;
    void parserFoundObjectEnd(JsonStreamParser& parser) override;
    void parserFoundArrayStart(JsonStreamParser& parser) override;
    void parserFoundArrayEnd(JsonStreamParser& parser) override;
    void parser_foundBoolean(JsonStreamParser& parser, bool value) override;
    void parserFoundNull(JsonStreamParser& parser) override;
    void parser_foundNumber(JsonStreamParser& parser, pf::Value number) override;
    void parser_foundString(JsonStreamParser& parser, std::string string) override;

private:
    // The members gathered so far for one open container.
    struct Level {
        ContainerType type = JsonStreamParserAdapterNone;
        std::vector<std::string> keys; // objects: one key per value
        std::vector<pf::Value> values;
    };

    void startContainer(ContainerType type);
    void endContainer(JsonStreamParser& parser);
    void parser_found(JsonStreamParser& parser, pf::Value value);

    std::weak_ptr<JsonStreamParserAdapterDelegate> _delegate;
    std::uint32_t _levelsToSkip = 0;
    std::uint32_t _depth = 0;
    std::vector<Level> _levels; // _levels[0.._open) are the open containers, outermost first
    size_t _open = 0;
    ContainerType _currentType = JsonStreamParserAdapterNone;
};
