/*
 * Builds containers from parser events. startContainer opens a reused Level buffer, and
 * parser_found appends each member to the innermost open level. endContainer turns that level into
 * an Array or a Dictionary and passes it to parser_found as a member of its parent, or to the
 * delegate when no parent is being built. _depth counts every open level, including skipped ones;
 * _open counts only the levels being built.
 */
#include "net/json/JsonStreamParserAdapter.h"

#include <iterator>

JsonStreamParserAdapter::JsonStreamParserAdapter() { _levels.reserve(32); }

void JsonStreamParserAdapter::startContainer(ContainerType type)
{
    ++_depth;
    // Take levelsToSkip 1 and "[[1],[2]]". The outer array is depth 1 and is not built. Each inner
    // array is depth 2 and is built, and because no parent is open when it closes, each one is
    // delivered on its own.
    if (_depth <= _levelsToSkip)
        return;
    // A new buffer is added only at a depth never reached before; shallower levels reuse their
    // buffers.
    if (_open == _levels.size())
        _levels.emplace_back();
    Level& level = _levels[_open++];
    level.type = type;
    level.keys.clear();
    level.values.clear();
    _currentType = type;
}

void JsonStreamParserAdapter::endContainer(JsonStreamParser& parser)
{
    // Compares the depth before this container is counted off, mirroring the check in
    // startContainer.
    if (_depth-- <= _levelsToSkip)
        return;
    Level& level = _levels[--_open];
    pf::Value finished;
    if (level.type == JsonStreamParserAdapterArray) {
        finished = pf::Value(pf::Array(std::make_move_iterator(level.values.begin()), std::make_move_iterator(level.values.end())));
    } else {
        pf::Dictionary dictionary;
        dictionary.reserve(level.values.size());
        for (size_t i = 0; i < level.values.size(); ++i)
            dictionary.set(std::move(level.keys[i]), std::move(level.values[i]));
        finished = pf::Value(std::move(dictionary));
    }
    level.values.clear();
    level.keys.clear();
    // The parent's type, or None when the finished container has no built parent and must go to
    // the delegate.
    _currentType = _open == 0 ? JsonStreamParserAdapterNone : _levels[_open - 1].type;
    parser_found(parser, std::move(finished));
}

void JsonStreamParserAdapter::parser_found(JsonStreamParser& parser, pf::Value value)
{
    if (_currentType == JsonStreamParserAdapterNone) {
        // A finished outermost value.
        if (auto delegate = _delegate.lock()) {
            if (value.isArray())
                delegate->parser_foundArray(parser, std::move(value));
            else
                delegate->parser_foundObject(parser, std::move(value));
        }
        return;
    }
    // Otherwise the value is a member of the innermost open container.
    _levels[_open - 1].values.push_back(std::move(value));
}

void JsonStreamParserAdapter::parser_foundObjectKey(JsonStreamParser&, std::string key)
{
    // A key at a skipped level has no object to go into.
    if (_currentType == JsonStreamParserAdapterObject)
        _levels[_open - 1].keys.push_back(std::move(key));
}

void JsonStreamParserAdapter::parserFoundObjectStart(JsonStreamParser&) { startContainer(JsonStreamParserAdapterObject); }
void JsonStreamParserAdapter::parserFoundArrayStart(JsonStreamParser&) { startContainer(JsonStreamParserAdapterArray); }
void JsonStreamParserAdapter::parserFoundObjectEnd(JsonStreamParser& parser) { endContainer(parser); }
void JsonStreamParserAdapter::parserFoundArrayEnd(JsonStreamParser& parser) { endContainer(parser); }
void JsonStreamParserAdapter::parser_foundBoolean(JsonStreamParser& parser, bool value) { parser_found(parser, pf::Value(value)); }
// Null is the default-constructed value.
void JsonStreamParserAdapter::parserFoundNull(JsonStreamParser& parser) { parser_found(parser, pf::Value()); }
void JsonStreamParserAdapter::parser_foundNumber(JsonStreamParser& parser, pf::Value number) { parser_found(parser, std::move(number)); }
void JsonStreamParserAdapter::parser_foundString(JsonStreamParser& parser, std::string string) { parser_found(parser, pf::Value(std::move(string))); }
