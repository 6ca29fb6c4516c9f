// The remote receivers the shell reads itself while no IR plug-in is configured.
#include <deque>
#include <mutex>

#include "app/mainframe.h"
#include "plat/input/raw_input.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"

// Inputs read on the reader's thread, waiting for the frame's WM_INPUT.
struct CMainFrame::CRawInputQueue {
    std::mutex lock;
    std::deque<std::vector<std::vector<uint8_t>>> inputs;
    plat::RawInputReader reader;
};

namespace {

// The reports of one HID input: reportCount reports of reportSize bytes.
std::vector<std::vector<uint8_t>> Reports(const plat::RawInput& in) {
    std::vector<std::vector<uint8_t>> reports;
    if (in.type != plat::RawInput::Type::Hid || in.reportSize == 0) return reports;
    for (uint32_t i = 0; i < in.reportCount && (i + 1) * in.reportSize <= in.data.size(); ++i)
        reports.emplace_back(in.data.begin() + i * in.reportSize, in.data.begin() + (i + 1) * in.reportSize);
    return reports;
}

}  // namespace

void CMainFrame::StartRawInput() {
    if (m_pRawInput || !exists()) return;
    auto queue = std::make_shared<CRawInputQueue>();
    plat::RawInputOptions options;
    // The media-centre remote, consumer control and system control.
    options.hidUsages = {{0xFFBC, 0x88}, {0x0C, 0x01}, {0x01, 0x80}};
    options.scancodes = false;
    options.log = [this](const std::string& line) { LogMessage(line); };
    const plat::WindowHandle frame = handle();
    CRawInputQueue* q = queue.get();
    if (!queue->reader.start(options, [q, frame](plat::RawInput&& in) {
            {
                std::lock_guard<std::mutex> lock(q->lock);
                q->inputs.push_back(Reports(in));
            }
            plat::postMessage(frame, plat::WM_INPUT, 0, 0);
        }))
        return;
    m_pRawInput = std::move(queue);
    onMessage(plat::WM_INPUT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        std::vector<std::vector<uint8_t>> reports;
        {
            std::lock_guard<std::mutex> lock(m_pRawInput->lock);
            if (m_pRawInput->inputs.empty()) return 0;
            reports = std::move(m_pRawInput->inputs.front());
            m_pRawInput->inputs.pop_front();
        }
        return OnRawInput(reports);
    });
}
