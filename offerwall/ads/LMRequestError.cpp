/*
 * Builds the kit's request errors from a code: the code's class, its absolute value divided by
 * 100, picks one row of fixed texts, and a class without a row gets the unknown texts.
 */
#include "offerwall/ads/LMRequestError.h"

#include <cstdlib>

namespace {

struct Texts {
    long codeClass;
    const char* description;
    const char* reason;
    const char* suggestion;
};

constexpr Texts kTexts[] = {
    { 0, "网络错误", "当前无法连接到网络", "请求检查您的网络状态是否良好" },
    { 10, "AppID无效", "当前AppID无效", "请查看您填写的AppID为您在路摩申请到的ID" },
    { 11, "Bundle Identifier无效", "当前Bundle Identifier无法绑定到该App",
      "请查看您程序的Info.plish里面的Bundle Identifier字段，确保该字段的值和您申请应用时候所填写的值一样，若仍无法解决该问题，请联系路摩客服" },
    { 12, "App状态无效", "该App状态无效,可能应用未提交、为通过审核、被封杀", "请求到路摩主页查看您应用的当前状态，请联系路摩客服确认" },
    { 13, "AppSecret无效", "当前AppSecret无效", "请查看您填写的AppSecret为您在路摩申请到的Secret key" },
    { 14, "App业务无效", "无此App业务", "请确认您的app使用的是在路摩申请的相关广告业务" },
    { 20, "无匹配广告", "当前无法找到匹配广告", "当前无法找到匹配的广告，请联系路摩客服确认" },
    { 21, "无此广告业务", "无此广告业务", "路摩当前暂为支持该广告业务，请联系路摩客服确认" },
    { 30, "参数缺失", "参数缺失", "请联系路摩客服确认" },
    { 31, "参数无法解析", "参数无法解析", "请联系路摩客服确认" },
    { 32, "参数错误", "参数错误", "请联系路摩客服确认" },
    { 33, "验证失败", "验证失败，可能是请求过快、重复性请求、签名失败等", "请联系路摩客服确认" },
    { 34, "系统错误", "系统错误", "请联系路摩客服确认" },
};
constexpr Texts kUnknown = { -1, "未知异常", "未知异常", "请联系路摩客服确认" };

} // namespace

pf::Error LMRequestError::requestErrorWithCode(long code)
{
    // Integer division: 1203 and -1203 both give class 12. The kit's own 10 gives class 0, the
    // network texts. 91929 gives class 919, which has no row.
    long codeClass = std::labs(code) / 100;
    const Texts* texts = &kUnknown;
    for (const Texts& t : kTexts)
        if (t.codeClass == codeClass)
            texts = &t;
    // The code is kept as given, sign included; only the texts come from the class.
    return pf::Error { kDomain, code,
                       pf::Value::makeDictionary({ { pf::Error::kLocalizedDescriptionKey, texts->description },
                                                   { kFailureReasonKey, texts->reason },
                                                   { kRecoverySuggestionKey, texts->suggestion } }) };
}
