// One round of the share transport as the game makes it: a send (1 MiB image file) with 50 other
// apps' entries waiting on "parlo_data", then the receive of this app's answer. Against it, the
// same bytes written with plain pf::Pasteboard writes (the data item and the file, as a send and a
// receive write them). The kit's cost over the plain writes is its lock, its reads and decoding.
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Application.h"
#include "platform/ui/RecordingURLOpener.h"
#include "platform/ui/URLSchemeRegistry.h"
#include "share/AppCommunicateData.h"
#include "share/PLApi.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

const std::string kAppID = "pl5d2e8b0a47c913f6";

struct Device {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tk-bench-share-" + std::to_string(::getpid()));
    Device()
    {
        std::filesystem::create_directories(folder);
        pf::setDeviceHomeDirectoryOverride(folder.string());
        pf::Application::start(nullptr, std::make_shared<pf::RecordingURLOpener>());
        pf::URLSchemeRegistry::registerScheme("parlo", "com.example.parlo");
        PLApi::registerApp(kAppID);
    }
    ~Device()
    {
        pf::setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(folder);
    }
};

pf::Dictionary waitingEntries()
{
    pf::Dictionary all;
    for (int i = 0; i < 50; ++i)
        all.set("plapp" + std::to_string(i), pf::Value::makeDictionary({ { "command", "1010" }, { "title", std::string(200, 't') },
                                                                         { "objectType", "5" }, { "mediaUrl", std::string(100, 'u') } }));
    return all;
}

std::shared_ptr<SendMessageToPLReq> imageShare()
{
    auto request = std::make_shared<SendMessageToPLReq>();
    auto image = PLImageObject::object();
    image->imageData = pf::Data(1 << 20, 'i');
    request->message = PLMediaMessage::message();
    request->message->title = "Level 12";
    request->message->mediaObject = image;
    return request;
}

class Quiet : public PLApiDelegate {};

void BM_ShareSendAndReceive(benchmark::State& state)
{
    Device device;
    auto data = pf::Pasteboard::pasteboardWithName_create("parlo_data", true);
    auto request = imageShare();
    auto answer = pf::Value::makeDictionary({ { "command", "2020" }, { "result", "0" } });
    Quiet delegate;
    auto url = *pf::URL::URLWithString(kAppID + "://parlo");
    for (auto _ : state) {
        state.PauseTiming();
        data->setData_forPasteboardType(*pf::PropertyList::dataWithPropertyList(pf::Value(waitingEntries()), pf::PropertyListFormat::Binary),
                                        "content");
        state.ResumeTiming();
        benchmark::DoNotOptimize(PLApi::sendReq(request.get()));
        state.PauseTiming();
        // The messaging app answers in place of the message.
        pf::Dictionary all = waitingEntries();
        all.set(kAppID, answer);
        data->setData_forPasteboardType(*pf::PropertyList::dataWithPropertyList(pf::Value(all), pf::PropertyListFormat::Binary), "content");
        state.ResumeTiming();
        benchmark::DoNotOptimize(PLApi::handleOpenURL_delegate(url, &delegate));
    }
}
BENCHMARK(BM_ShareSendAndReceive)->Unit(benchmark::kMillisecond);

// The same bytes through plain pasteboard writes: the data item with the entries and the message,
// the 1 MiB file; then the data item without the answer and the emptied file.
void BM_PlainPasteboardWrites(benchmark::State& state)
{
    Device device;
    auto data = pf::Pasteboard::pasteboardWithName_create("parlo_data", true);
    auto file = pf::Pasteboard::pasteboardWithName_create("parlo_file", true);
    AppCommunicateData message;
    message.ReqToData(imageShare().get());
    pf::Dictionary withMessage = waitingEntries();
    withMessage.set(kAppID, *message.propertList());
    auto sendBytes = *pf::PropertyList::dataWithPropertyList(pf::Value(withMessage), pf::PropertyListFormat::Binary);
    auto restBytes = *pf::PropertyList::dataWithPropertyList(pf::Value(waitingEntries()), pf::PropertyListFormat::Binary);
    pf::Data image(1 << 20, 'i');
    for (auto _ : state) {
        data->setData_forPasteboardType(sendBytes, "content");
        file->setData_forPasteboardType(image, "content");
        data->setData_forPasteboardType(restBytes, "content");
        file->setData_forPasteboardType(pf::Data {}, "content");
    }
}
BENCHMARK(BM_PlainPasteboardWrites)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
