// The figures of clients that misbehave, the same code in both benchmark drivers (Windows and Linux):
// huge bodies and header lines, heads that the library would read otherwise, connections that trickle and
// reconnect from many addresses while a phone posts, STOP and START with connections open, and Quit with
// a client trickling. What differs between the systems (reading the program's memory and descriptors,
// pressing its buttons, ending it) comes in a MeasuredProgram.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace bench {

struct MeasuredProgram {
    int port = 0;
    int barePort = 0;              // the bare server's
    std::string token;             // of the current run; STOP and START make a new one
    std::filesystem::path webRoot; // the program's page folder, where a large file may be put
    // Resident size in MiB, -1 when it cannot be read: the program's and the bare server's.
    std::function<double()> residentMiB;
    std::function<double()> bareResidentMiB;
    // The program's open sockets and files now (its host process's descriptors under Wine), -1 when they
    // cannot be counted.
    std::function<double()> openDescriptors;
    // Presses STOP; the ms to the window showing the server stopped, -1 when it did not within a minute.
    std::function<double()> stop;
    // Presses START; the new token once the server answers, empty when it did not.
    std::function<std::string()> start;
    // Presses STOP and at once START, waits for the server to answer and reads its new token into token;
    // the longest time meanwhile that the window thread took to answer a ping (ms), -1 when it was not
    // measured.
    std::function<double(std::string& token)> stopThenStart;
    // Quits the program as its user does; the ms to the end of its process, -1 when it did not end.
    std::function<double()> quit;
};

// The phone's POSTs while `addresses` x 16 connections trickle and reconnect: p50 and p99 of 40 answers
// beside the phone alone in the same run, the resident peak's growth and the most descriptors meanwhile.
void MeasurePhoneUnderTricklers(const MeasuredProgram& program, int addresses);

// Quit while one client trickles a request head.
void MeasureQuit(const MeasuredProgram& program);

// Every figure of misbehaving clients, then Quit: the program is gone afterwards.
void MeasureMisbehavingClients(MeasuredProgram& program);

} // namespace bench
