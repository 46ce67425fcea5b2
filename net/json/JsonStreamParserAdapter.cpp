#include "net/json/JsonStreamParserAdapter.h"

JsonStreamParserAdapter::JsonStreamParserAdapter()
{
    _keyStack.reserve(32);
    _stack.reserve(32);
}

void JsonStreamParserAdapter::startContainer(pf::Value container)
{
    ++_depth;
    if (_depth <= _levelsToSkip)
        return;
    _stack.push_back(std::move(container));
    makeTopCurrent();
}

void JsonStreamParserAdapter::makeTopCurrent()
{
    _array = nullptr;
    _dict = nullptr;
    _currentType = JsonStreamParserAdapterNone;
    if (_stack.empty())
        return;
    pf::Value& top = _stack.back();
    if (top.isArray()) {
        _array = &top.mutableArray();
        _currentType = JsonStreamParserAdapterArray;
    } else {
        _dict = &top.mutableDictionary();
        _currentType = JsonStreamParserAdapterObject;
    }
}

void JsonStreamParserAdapter::pop()
{
    _stack.pop_back();
    makeTopCurrent();
}

void JsonStreamParserAdapter::endContainer(JsonStreamParser& parser)
{
    if (_depth-- <= _levelsToSkip)
        return;
    pf::Value finished = std::move(_stack.back());
    pop();
    parser_found(parser, std::move(finished));
}

void JsonStreamParserAdapter::parser_found(JsonStreamParser& parser, pf::Value value)
{
    switch (_currentType) {
    case JsonStreamParserAdapterNone:
        if (auto delegate = _delegate.lock()) {
            if (value.isArray())
                delegate->parser_foundArray(parser, std::move(value));
            else
                delegate->parser_foundObject(parser, std::move(value));
        }
        break;
    case JsonStreamParserAdapterArray: _array->push_back(std::move(value)); break;
    case JsonStreamParserAdapterObject:
        _dict->set(std::move(_keyStack.back()), std::move(value));
        _keyStack.pop_back();
        break;
    }
}

void JsonStreamParserAdapter::parserFoundObjectStart(JsonStreamParser&) { startContainer(pf::Value(pf::Dictionary {})); }
void JsonStreamParserAdapter::parserFoundArrayStart(JsonStreamParser&) { startContainer(pf::Value(pf::Array {})); }
void JsonStreamParserAdapter::parserFoundObjectEnd(JsonStreamParser& parser) { endContainer(parser); }
void JsonStreamParserAdapter::parserFoundArrayEnd(JsonStreamParser& parser) { endContainer(parser); }
void JsonStreamParserAdapter::parser_foundObjectKey(JsonStreamParser&, std::string key) { _keyStack.push_back(std::move(key)); }
void JsonStreamParserAdapter::parser_foundBoolean(JsonStreamParser& parser, bool value) { parser_found(parser, pf::Value(value)); }
void JsonStreamParserAdapter::parserFoundNull(JsonStreamParser& parser) { parser_found(parser, pf::Value()); }
void JsonStreamParserAdapter::parser_foundNumber(JsonStreamParser& parser, pf::Value number) { parser_found(parser, std::move(number)); }
void JsonStreamParserAdapter::parser_foundString(JsonStreamParser& parser, std::string string) { parser_found(parser, pf::Value(std::move(string))); }
