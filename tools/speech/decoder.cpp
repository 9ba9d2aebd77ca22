/*
 * Runs one decoding of a whole recording. The engine is set up from fixed settings plus the
 * caller's options, each grammar word goes into its dictionary, and the Grammar is rebuilt as an
 * engine grammar and made the active search. All samples are then processed as one utterance, and
 * the best path is read back as segments scored per frame. The unique_ptrs with the deleters below
 * own the engine objects, so a throw at any step releases what was already made.
 */
#include "tools/speech/decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/glist.h>

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "tools/speech/tool_files.h"

namespace SpeechTools {

namespace {

// Only what went wrong reaches the user; the engine's progress reports do not.
void KeepErrors(void*, err_lvl_t level, const char* format, ...) {
  // Errors and fatal messages pass; lower levels such as progress reports and warnings are
  // dropped.
  if (level < ERR_ERROR) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

struct DecoderDeleter {
  void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
struct ConfigDeleter {
  void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};
struct FsgDeleter {
  void operator()(fsg_model_t* fsg) const { fsg_model_free(fsg); }
};

}  // namespace

Decoding Decode(const std::string& modelFolder, const Grammar& grammar, const std::vector<std::int16_t>& samples,
                const std::vector<std::string>& engineOptions) {
  // Set before parsing and initialising so that their messages also pass through KeepErrors.
  err_set_logfp(nullptr);
  err_set_callback(KeepErrors, nullptr);
  // Silence removal would drop frames and shift every time; the default beams
  // lose the grammar's end on fast speech; the grammar says where fillers go.
  std::vector<std::string> argv = {"decoder", "-hmm", modelFolder, "-remove_silence", "no", "-beam", "1e-200",
                                   "-wbeam", "1e-200", "-pbeam", "1e-200", "-fsgusefiller", "no", "-bestpath", "no",
                                   "-dither", "yes", "-seed", "1"};
  argv.insert(argv.end(), engineOptions.begin(), engineOptions.end());
  std::vector<char*> args;
  // The engine takes mutable char pointers into argv's strings, so argv must stay unchanged until
  // parsing is done.
  for (std::string& a : argv) args.push_back(a.data());
  std::unique_ptr<cmd_ln_t, ConfigDeleter> config(
      cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(args.size()), args.data(), TRUE));
  if (!config) throw ToolError("the engine refused its settings (see above)");
  std::unique_ptr<ps_decoder_t, DecoderDeleter> ps(ps_init(config.get()));
  if (!ps) throw ToolError("cannot load the acoustic model in " + modelFolder);

  // Words must be in the dictionary before the grammar names them; FALSE leaves the search
  // unrefreshed for now.
  for (const Grammar::Word& word : grammar.words)
    if (ps_add_word(ps.get(), word.name.c_str(), word.phones.c_str(), FALSE) < 0)
      throw ToolError("the model lacks a phone of \"" + word.phones + "\"");

  logmath_t* lmath = ps_get_logmath(ps.get());
  std::unique_ptr<fsg_model_t, FsgDeleter> fsg(fsg_model_init("grammar", lmath, 1.0f, grammar.stateCount));
  fsg->start_state = grammar.start;
  fsg->final_state = grammar.final;
  std::vector<int> wordIds;
  // wordIds[k] is the engine's id of grammar word k, because arcs name words by their index in
  // grammar.words.
  for (const Grammar::Word& word : grammar.words) wordIds.push_back(fsg_model_word_add(fsg.get(), word.name.c_str()));
  for (const Grammar::Arc& arc : grammar.arcs) {
    const int logp = logmath_log(lmath, arc.probability);
    if (arc.word < 0)
      fsg_model_null_trans_add(fsg.get(), arc.from, arc.to, logp);
    else
      fsg_model_trans_add(fsg.get(), arc.from, arc.to, logp, wordIds[static_cast<std::size_t>(arc.word)]);
  }
  // Closes the null transitions so that a chain of empty moves, such as a skipped silence followed
  // by a skipped pause, acts as one move; the returned list is not needed.
  glist_free(fsg_model_null_trans_closure(fsg.get(), nullptr));
  if (ps_set_fsg(ps.get(), "grammar", fsg.get()) < 0 || ps_set_search(ps.get(), "grammar") < 0)
    throw ToolError("the engine refused the grammar");

  if (ps_start_utt(ps.get()) < 0) throw ToolError("the engine cannot start decoding");
  if (ps_process_raw(ps.get(), samples.data(), samples.size(), FALSE, TRUE) < 0 || ps_end_utt(ps.get()) < 0)
    throw ToolError("the engine failed to decode the recording");

  Decoding result;
  // Set before the hypothesis check, so a recording that yields no path still reports its length.
  result.frameCount = ps_get_n_frames(ps.get());
  int32 score = 0;
  if (!ps_get_hyp(ps.get(), &score)) return result;
  for (ps_seg_t* seg = ps_seg_iter(ps.get()); seg; seg = ps_seg_next(seg)) {
    DecodedSegment s;
    s.word = ps_seg_word(seg);
    ps_seg_frames(seg, &s.first, &s.last);
    int32 acoustic = 0, language = 0, back = 0;
    ps_seg_prob(seg, &acoustic, &language, &back);
    // Frames 10..14 are 5 frames, so an acoustic score of -50 nats gives -10 per frame; the floor
    // of 1 keeps an inverted range from dividing by zero.
    const int frames = std::max(1, s.last - s.first + 1);
    s.score = logmath_log_to_ln(lmath, acoustic) / frames;
    result.segments.push_back(std::move(s));
  }
  return result;
}

}  // namespace SpeechTools
