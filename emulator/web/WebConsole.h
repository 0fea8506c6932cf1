#pragma once
// The emulator's web console: a page with the live paper tape, the register's state, the link
// trace and controls, served over HTTP on 127.0.0.1 only, on threads of its own. Everything it
// reads or changes goes through the emulator's lock.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "emulator/Emulator.h"

namespace httplib { class Server; class DataSink; }

namespace Orn::Emu {

class WebConsole {
public:
    explicit WebConsole(Emulator& emu);
    ~WebConsole();
    WebConsole(const WebConsole&) = delete;
    WebConsole& operator=(const WebConsole&) = delete;

    // Listens on 127.0.0.1:port (0: a free port). False with a reason when it cannot.
    bool start(int port, std::string* error = nullptr);
    void stop();
    int port() const { return port_; }
    // Pages following the live updates right now.
    int listeners() const { return listeners_; }

    // Requests that change the register must carry this header: a page of another site cannot
    // send it without the browser asking first, and the console never agrees.
    static constexpr const char* kControlHeader = "X-Norvex-Emu";

private:
    // The server's routes: the guard every request passes first, the page's files, the views
    // of the register, the live updates and the controls.
    void routes();
    void guardRequests();
    void servePageFiles();
    void serveViews();
    void serveEvents();
    void serveControls();
    // An open event stream: the count it told last, and since when it was idle.
    struct EventStream;
    // Waits for the next change and sends it as an event, or the comment line once the stream
    // was idle for the keep-alive interval; false when the stream ends.
    bool sendNext(EventStream& stream, httplib::DataSink& sink);

    Emulator& emu_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> listeners_{0};
    int port_ = 0;
};

} // namespace Orn::Emu
