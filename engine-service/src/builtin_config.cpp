// The fallback GTP configuration written to the application's data folder when none exists there.
// Every setting is explained in place; the active (uncommented) lines are the ones this
// application starts KataGo with when an engine registration names no configuration file.
#include "zelvo/engine/launch_config.hpp"

namespace zelvo::engine {

namespace {

// Everything between the raw string's delimiters is file content, so a C++ comment placed inside
// would end up in the user's configuration. The CFG delimiter lets the text hold quotes and
// parentheses freely; only a closing parenthesis followed by CFG and a quote ends it. Some active
// lines matter to other code: redirect_fallback_logs moves the logs only while logDir is relative
// and no other log file is set, so activating logFile would keep them where this text puts them.
// The settings listed at the top repeat kFixedOverrides and kMatchOverrides by hand and must
// change together with them.
constexpr std::string_view kText = R"CFG(# KataGo GTP configuration: Zelvo's fallback file
# ===================================================================================
#
# Zelvo starts KataGo with this file whenever an engine registration names no
# configuration file of its own. Zelvo never overwrites this file once it exists, so
# your edits here are kept. Delete the file to get the original text back at the next
# start of Zelvo.
#
# Format: one "key = value" a line. A "#" starts a comment that runs to the end of the
# line. Keys are case-sensitive. A line that is commented out leaves KataGo's own
# default in force.
#
# Zelvo always adds these settings on the command line, and they win over this file:
#   reportAnalysisWinratesAs = BLACK   (winning rates and scores from Black's side)
#   analysisPVLen = 30                 (principal variations of up to 30 moves)
#   ponderingEnabled = false           (no thinking during the opponent's time)
#   rootSymmetryPruning = false        (every symmetric root move is reported)
# and, for a game against the engine, allowResignation = false (Zelvo decides when
# the engine resigns).


# -----------------------------------------------------------------------------------
# Logging
# -----------------------------------------------------------------------------------
# KataGo can keep its own log files. Relative folders are resolved against the
# engine's working folder, which is by default the folder of the KataGo executable.

# Folder for log files, one file per engine run.
logDir = gtp_logs
# Alternatively a single fixed log file:
# logFile = gtp.log

# Write every GTP command received and every answer sent into the log.
logAllGTPCommunication = true

# Write a summary of each search into the log.
logSearchInfo = true

# Also write the full search tree summary of the move that was finally chosen.
logSearchInfoForChosenMove = false

# Copy log lines to standard error as well. Zelvo records standard error lines in its
# engine log; leave this off to keep that log short.
logToStderr = false

# Timestamps in log lines (on by default).
# logTimeStamp = true


# -----------------------------------------------------------------------------------
# Analysis output
# -----------------------------------------------------------------------------------
# Whose side winning rates and scores are reported from: BLACK, WHITE or SIDETOMOVE.
# Zelvo overrides this with BLACK on the command line.
# reportAnalysisWinratesAs = BLACK

# Maximum length of each principal variation printed in analysis output.
# Zelvo overrides this with 30 on the command line.
# analysisPVLen = 15

# Show the ownership estimate along with analysis when a GUI asks for it. Off here;
# a client may still request it per command.
# analysisShowOwnership = false


# -----------------------------------------------------------------------------------
# Rules
# -----------------------------------------------------------------------------------
# The rules a new game starts with. A client can change them at any time with the
# kata-set-rules command. Named rule sets: japanese, chinese, korean, aga,
# tromp-taylor, new-zealand, stone-scoring. Zelvo sends the rules of each position
# itself; this is the starting value.
rules = japanese

# Individual rule switches, for use instead of a named set:
# koRule = SIMPLE              # SIMPLE, POSITIONAL or SITUATIONAL
# scoringRule = TERRITORY      # AREA or TERRITORY
# taxRule = SEKI               # NONE, SEKI or ALL
# multiStoneSuicideLegal = false
# hasButton = false
# friendlyPassOk = true
# whiteHandicapBonus = 0       # 0, N-1 or N

# Reject unusual board sizes or komi values instead of accepting them.
# warnUnusualRules = false


# -----------------------------------------------------------------------------------
# Resignation
# -----------------------------------------------------------------------------------
# When KataGo plays a game through genmove it may resign a clearly lost position.
# Zelvo turns this off for its own games against the engine and applies its own rule.
allowResignation = true

# Resign only when the engine's expected result stays below this value. The scale
# runs from -1 (certain loss) to +1 (certain win); -0.90 means about a 5% chance.
resignThreshold = -0.90

# ... and only after this many consecutive turns below the threshold.
resignConsecTurns = 3

# Never resign before this many moves have been played (optional).
# resignMinMovesPerBoardArea = 0.0


# -----------------------------------------------------------------------------------
# Handicap
# -----------------------------------------------------------------------------------
# Whether KataGo places handicap stones on the star points or freely, when a client
# asks it to choose.
# fixedHandicapMode = false

# Play somewhat more aggressively when giving handicap, aiming to win rather than to
# minimise the loss.
# playoutDoublingAdvantage = 0.0
# dynamicPlayoutDoublingAdvantageCapPerOppLead = 0.045


# -----------------------------------------------------------------------------------
# Search limits
# -----------------------------------------------------------------------------------
# Each move search stops at the first limit reached. Analysis through kata-analyze
# ignores these limits and runs until it is told to stop.

# Number of positions (visits) searched per move.
maxVisits = 500

# Playouts per move (counted without reusing the previous search tree).
# maxPlayouts = 300

# Seconds of thinking per move.
# maxTime = 10.0


# -----------------------------------------------------------------------------------
# Pondering
# -----------------------------------------------------------------------------------
# Think during the opponent's turn. Zelvo overrides this with false on the command
# line: the engine's time is only used when it is asked for something.
ponderingEnabled = false

# Upper bound in seconds for thinking during the opponent's turn, when pondering is on.
maxTimePondering = 60.0


# -----------------------------------------------------------------------------------
# Time control
# -----------------------------------------------------------------------------------
# Seconds reserved per move for delays between the engine and the client, so that
# communication does not cost the engine a time loss.
lagBuffer = 1.0

# How much of the remaining main time the engine is willing to spend early in a game
# compared with later; values above 1 spend more time early.
# midgameTimeFactor = 1.0
# midgameTurnPeakTime = 130.0
# endgameTurnTimeDecay = 100.0
# obviousMovesTimeFactor = 0.5


# -----------------------------------------------------------------------------------
# Threads and hardware
# -----------------------------------------------------------------------------------
# Number of threads that run the search. More threads use more cores and search
# faster, but each thread also needs work from the neural network; one thread keeps
# the engine light on the computer while Zelvo is used for other things.
numSearchThreads = 1

# Number of neural network server threads (one per GPU is usual).
# numNNServerThreadsPerModel = 1

# Maximum batch of positions evaluated together by the neural network.
# nnMaxBatchSize = 8

# Size of the neural network result cache as a power of two (20 means about a
# million entries).
# nnCacheSizePowerOfTwo = 20

# Number of mutex shards for the search tree, as a power of two.
# nnMutexPoolSizePowerOfTwo = 16

# Random symmetry of each neural network evaluation, for less biased results.
# nnRandomize = true

# GPU selection for GPU builds (one line per server thread):
# cudaDeviceToUseThread0 = 0
# openclDeviceToUseThread0 = 0
# trtDeviceToUseThread0 = 0

# Half precision on GPUs that support it: auto, true or false.
# cudaUseFP16 = auto
# openclUseFP16 = auto

# Threads for the CPU (Eigen) build's neural network evaluation.
# numEigenThreadsPerModel = 1


# -----------------------------------------------------------------------------------
# Search shortcuts after passes and when winning
# -----------------------------------------------------------------------------------
# Once the opponent has passed, the game is usually decided; the engine then searches
# only this fraction of its normal amount.
searchFactorAfterOnePass = 0.50

# ... and this fraction after two consecutive passes.
searchFactorAfterTwoPass = 0.25

# When the engine is clearly winning it searches less: this factor applies ...
searchFactorWhenWinning = 0.40

# ... whenever its winning chance exceeds this value.
searchFactorWhenWinningThreshold = 0.95


# -----------------------------------------------------------------------------------
# Search behaviour (expert settings)
# -----------------------------------------------------------------------------------
# These tune the search itself. The engine's defaults are well tested; change them
# only for experiments.

# Exploration constant of the tree search.
# cpuctExploration = 1.0
# cpuctExplorationLog = 0.45

# First-play urgency reduction for unexplored moves.
# fpuReductionMax = 0.2
# rootFpuReductionMax = 0.1

# Weight of score against winning chance in the engine's utility.
# staticScoreUtilityFactor = 0.10
# dynamicScoreUtilityFactor = 0.30
# dynamicScoreCenterZeroWeight = 0.20

# Value weighting by uncertainty.
# valueWeightExponent = 0.25
# useUncertainty = true

# Noise and randomness at the root, normally off outside of self-play training.
# rootNoiseEnabled = false
# rootPolicyTemperature = 1.0
# rootPolicyTemperatureEarly = 1.0

# Randomness of the chosen move early in a game, and how fast it decays.
# chosenMoveTemperatureEarly = 0.5
# chosenMoveTemperatureHalflife = 19
# chosenMoveTemperature = 0.10
# chosenMoveSubtract = 0
# chosenMovePrune = 1

# Reuse the search tree of the previous move (on by default).
# treeReuseCarryOverTimeFactor = 0.0

# Count symmetric moves at the root only once. Zelvo overrides this with false so that
# each of them is reported.
# rootSymmetryPruning = true


# -----------------------------------------------------------------------------------
# Avoiding patterns (optional)
# -----------------------------------------------------------------------------------
# KataGo can be told to avoid move patterns from earlier games, so that its games vary.
# avoidSgfPatternDirs = sgfs/
# avoidSgfPatternUtility = 0.001
# avoidSgfPatternLambda = 0.98
# avoidSgfPatternMinTurnNumber = 0
# avoidSgfPatternMaxFiles = 20
# avoidSgfPatternAllowedNames =
)CFG";

}  // namespace

// Gives the text that ensure_fallback_config writes to the data folder when no file is there yet.
// An edit to the text therefore reaches only folders without that file: a user who already has
// default_gtp.cfg keeps the old settings until the file is deleted. Code that needs the settings
// actually in force has to read the file, since the user may have changed it. Values here can also
// lose to the command line: allowResignation is true in the text, yet a match engine runs with
// false from kMatchOverrides.
std::string_view builtin_gtp_config() {
  // Returns a pointer and a length over a string literal, so nothing is allocated or copied, and
  // the view stays valid for the whole run from any thread. The length covers the text up to and
  // including its last newline but not the literal's terminating null, so writing size() bytes
  // produces a clean text file whose last line is complete.
  return kText;
}

}  // namespace zelvo::engine
