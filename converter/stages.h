// The converter's stages, each run as the else-step of the stage before, and the endings they
// share.
#ifndef FRAMEPACK_CONVERTER_STAGES_H_
#define FRAMEPACK_CONVERTER_STAGES_H_

#include <cstdio>
#include <string>
#include <vector>

#include "converter/context.h"
#include "converter/frame_taking.h"
#include "platform/platform.h"

// Announces the conversion, assembles the options and runs the stages; returns nothing, failures
// set exit_status to 1.
void RunConverterBody(int argc, char** argv, int& exit_status);
// Opens the input as ffmpeg will read it and holds it, then runs the rest with the scratch folder
// locked; an input that cannot be opened is not found.
void RunInputCheck(const ConverterContext& context);
// Takes the lock beside the scratch folder, waiting for another conversion that holds it, runs
// the refusal check while holding it and lets it go.
void RunWithScratchLock(const ConverterContext& context);
// Lets go of the lock if it is held; returns nothing.
void ReleaseScratchLock(const ConverterContext& context);
// Refuses what would lose or damage a file of the user's, then runs the output stage.
void RunRefusalCheck(const ConverterContext& context);
// Returns whether the output, now open and not yet emptied, must be refused after all, with the
// red line's format; users_file tells whether what was opened is a file of the user's (never to
// be deleted) rather than one this run may have made. Only what is open is sure: its path may
// have been swapped for a link since the refusal check, a link may send a new output into the
// scratch folder, and on Windows "clip.mp4:x" names a stream of the input.
bool FindOpenOutputRefusal(const ConverterContext& context, HANDLE output, const char** format,
                           bool* users_file);
// Opens the output (created if missing) without emptying it, refuses it if it is what must not
// be written, then empties it through the same handle; it stays open through extraction and
// packing, shared with no other writer.
void RunOutputStage(const ConverterContext& context);
// Returns what FormatCommand returns for the ffmpeg command line of this conversion.
int FormatFfmpegCommand(const ConverterContext& context);
// Clears the scratch folder, runs ffmpeg and echoes its output while the frames it finishes are
// packed, then lists and packs the rest.
void RunExtractionStage(const ConverterContext& context, FILE*& output);
// Lists the scratch folder this run holds, while it is still in its place, and packs the frames
// left in it once ffmpeg has ended, leaving out the leftovers still as they were.
void RunListingStage(const ConverterContext& context, PackInProgress& pack,
                     const std::vector<std::string>& leftovers);
// Packs the frames of the listing into the pack begun, finishes it, removes the scratch folder
// and reports success; returns nothing, failures are abandoned.
void RunPackingStage(const ConverterContext& context, PackInProgress& pack, HANDLE listing,
                     WIN32_FIND_DATAA& entry, const std::vector<std::string>& leftovers);

// Returns the signatures of the files in the open folder, for telling a file an earlier run left
// there and could not delete from one written since.
std::vector<std::string> ListLeftovers(HANDLE folder);
// Returns the signature of a listed entry: its name, size and time of writing.
std::string Signature(const WIN32_FIND_DATAA& entry);

// Ends a failed conversion: stops ffmpeg, removes the scratch folder, empties the output through
// the stream still open on it and closes it, lets go of the lock, and sets the exit status;
// returns nothing. Its red line comes before, or, for an interruption, after: a reader of our
// output that has stopped reading must not hold the clean-up up.
void AbandonConversion(const ConverterContext& context, FILE*& output);
// Prints the red line of a run ended by an interruption; returns nothing.
void PrintInterrupted(const ConverterContext& context);
// Sets memory aside for the clean-up of a conversion that runs out of it; throws std::bad_alloc
// when there is not even that much, before anything is touched.
void SetAsideCleanUpRoom();
// Reports an allocation that failed during the conversion and abandons it with the memory set
// aside; returns nothing.
void AbandonOutOfMemory(const ConverterContext& context, FILE*& output);

#endif  // FRAMEPACK_CONVERTER_STAGES_H_
