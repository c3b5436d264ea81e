// SPDX-License-Identifier: Apache-2.0
#pragma once
// The texts the window writes while it runs: the status strip, the progress bar, the next file,
// the picture's tool tip, the close question, the job history box and the file dialog's filter.
// Each is a source string of the catalogues (translations/*.ts). The window translates the
// template first and then puts its numbers and names in, so a catalogue may move them about.
// kWindowRunTimeTexts lists every one of them, so that a text without an entry in a catalogue
// shows in the translation tests; the window writes no other text of its own at run time.

#include "window/operator_dialogs.h"

namespace halvex {

// ---- The status strip: the job that runs or just ended --------------------------------------
inline constexpr const char* kConnectWaitsText = "Connect waits until the job is over";
inline constexpr const char* kWaitingForPrinterText = "Waiting for the printer…";
// %1: the printing file's name.
inline constexpr const char* kPrintingText = "Printing %1";
inline constexpr const char* kNozzleCheckRunningText = "Nozzle check…";
inline constexpr const char* kEndingSilentJobText =
    "The printer stopped answering; ending the job…";
inline constexpr const char* kStoppingToQuitText = "Stopping the job before quitting…";
inline constexpr const char* kNozzleCheckPrintedText = "Nozzle check printed";
// %1: the file's name, %2: the bands printed, %3: the printer's time ("m:ss").
inline constexpr const char* kPrintedText = "Printed %1: %2 bands, %3";
inline constexpr const char* kSilentJobEndedText =
    "The printer stopped answering; the job was ended";
inline constexpr const char* kNozzleCheckStoppedText = "Nozzle check stopped";
// %1: the band the job stopped at, %2: the job's bands.
inline constexpr const char* kStoppedAtBandText = "Stopped at band %1";
inline constexpr const char* kStoppedAtBandOfText = "Stopped at band %1 of %2";
inline constexpr const char* kEndedByPrinterText = "The printer ended the job at band %1";
// %1: why (the refusal's message).
inline constexpr const char* kNotPrintedText = "Not printed: %1";
inline constexpr const char* kInterruptedText = "The job was interrupted";

// ---- The status strip: the printer ----------------------------------------------------------
inline constexpr const char* kNoPrinterText = "No printer found: connect the USB cable";
// %1: the printer's name.
inline constexpr const char* kPrinterSuperSpeedText = "%1, super speed";
inline constexpr const char* kPrinterHighSpeedText = "%1, high speed";
inline constexpr const char* kPrinterFullSpeedText = "%1, full speed only: too slow to print";

// ---- The file row and the progress bar ------------------------------------------------------
// %1: the file's name.
inline constexpr const char* kNextFileText = "Next: %1 (after this job)";
inline constexpr const char* kLargerPictureText = "Click for a larger picture";
inline constexpr const char* kWaitingLeftText = "waiting for the printer";
inline constexpr const char* kFinishingText = "finishing…";
inline constexpr const char* kEstimatingText = "estimating…";
// %1: the time left ("m:ss", "h:mm:ss").
inline constexpr const char* kTimeLeftText = "%1 left";

// ---- The About box ---------------------------------------------------------------------------
inline constexpr const char* kAboutTitleText = "关于 Halvex";
// %1: the version number.
inline constexpr const char* kAboutVersionText = "Halvex, Version %1";

// ---- The lists and the context menu ---------------------------------------------------------
inline constexpr const char* kSharpEdgesText = "Sharp edges";
inline constexpr const char* kJobHistoryText = "Job history";

// ---- The job history box --------------------------------------------------------------------
inline constexpr const char* kHistoryColumns[] = {"Started (UTC)", "Kind", "Result", "Printed",
                                                  "Skipped",       "Time", "File"};
inline constexpr const char* kNoHistoryKeptText = "No job history is kept (no home folder).";
// %1: the history file.
inline constexpr const char* kNoJobsYetText = "No jobs recorded yet (%1)";
// %1: how many lines, %2: the history file.
inline constexpr const char* kLinesLeftOutText =
    "%1 line(s) of %2 are no job record and were left out";

// ---- The file dialog ------------------------------------------------------------------------
// The pattern in the brackets is the filter itself and stays as it is in every language.
inline constexpr const char* kPrintFileFilterText = "ALL Files(*.prn)";

inline constexpr const char* kWindowRunTimeTexts[] = {
    kConnectWaitsText,       kWaitingForPrinterText, kPrintingText,
    kNozzleCheckRunningText, kEndingSilentJobText,   kStoppingToQuitText,
    kNozzleCheckPrintedText, kPrintedText,           kSilentJobEndedText,
    kNozzleCheckStoppedText, kStoppedAtBandText,     kStoppedAtBandOfText,
    kEndedByPrinterText,     kNotPrintedText,        kInterruptedText,
    kNoPrinterText,          kPrinterSuperSpeedText, kPrinterHighSpeedText,
    kPrinterFullSpeedText,   kNextFileText,          kLargerPictureText,
    kWaitingLeftText,        kFinishingText,         kEstimatingText,
    kTimeLeftText,           kSharpEdgesText,        kJobHistoryText,
    kHistoryColumns[0],      kHistoryColumns[1],     kHistoryColumns[2],
    kHistoryColumns[3],      kHistoryColumns[4],     kHistoryColumns[5],
    kHistoryColumns[6],      kNoHistoryKeptText,     kNoJobsYetText,
    kLinesLeftOutText,       kPrintFileFilterText,   kStopAndQuitQuestion,
    kStopAndQuitButton,      kAboutTitleText,        kAboutVersionText,
};

}  // namespace halvex
