# The floors of the build: every library folder, and the library folders
# whose libraries and public headers it may use directly. A library links
# only libraries of the folders its row names; its own sources and headers
# include only its own files and the public headers (include/) of the folders
# its row names, and of the folders those name in turn (public headers
# include their own floor's headers).
#
# Libraries above the client API that call back into a lower library bind
# through a table of calls or by name at load time, never by an upward
# entry here. Rows naming spread/csl or api without linking them are the
# ones that load the layer at run time and use its headers only.
#
# A folder's files belong to the longest folder of this table that holds
# them (standin/excel/xlcall is its own floor; standin/lotus/engine is
# part of standin/lotus). Tests, benchmarks, fuzz targets and examples are
# not floors: they may use any public header of what they link.
#
# Each entry: "folder: uses..." (uses separated by spaces).
set(CVN_FLOORS
  "platform/sys:"
  "platform/mbtext: platform/sys"
  "platform/util: platform/sys"
  "net: platform/sys platform/util platform/mbtext"
  "standin/win32: platform/sys platform/util"
  "standin/winui: standin/win32"
  "standin/storage: platform/sys"
  "standin/ole:"
  "standin/controls: standin/win32 standin/winui"
  "standin/controls/ss32d25: standin/win32 standin/winui"
  "standin/excel/xlcall:"
  "standin/excel: standin/excel/xlcall standin/ole standin/win32 standin/winui"
  "standin/lotus: standin/ole standin/win32 standin/winui"
  "dataload: net platform/util platform/mbtext standin/storage"
  "api: dataload net platform/sys platform/util platform/mbtext standin/win32 standin/winui"
  "outline/shared: api platform/util platform/mbtext"
  "outline/api: api net outline/shared platform/util platform/mbtext"
  "drill/client: net platform/sys standin/win32"
  "drill/ui: drill/client standin/win32 standin/winui"
  "spread/csl: api platform/sys platform/util platform/mbtext standin/win32 standin/winui"
  "spread/visclues: spread/csl api standin/win32 standin/winui"
  "spread/sui: spread/csl spread/visclues api outline/api standin/win32 standin/winui"
  "spread/hook: spread/csl platform/util platform/mbtext standin/win32 standin/winui"
  "spread/v2x: spread/csl api platform/sys platform/mbtext standin/win32 standin/winui"
  "spread/excel: spread/csl api platform/mbtext standin/excel/xlcall standin/ole standin/win32 standin/winui"
  "spread/lotusole: standin/ole standin/win32 standin/winui"
  "spread/lotus32: spread/lotusole spread/csl api platform/mbtext platform/util standin/lotus standin/ole standin/win32 standin/winui"
  "spread/grid: spread/csl drill/client api platform/sys platform/mbtext standin/winui"
  "spread/cvnsqlx: spread/hook api net platform/util platform/mbtext standin/win32 standin/winui"
  "utils/olbctrl: api outline/api standin/controls standin/win32 standin/winui"
  "utils/mbrlist: utils/olbctrl standin/controls standin/win32 standin/winui"
  "utils/msl: api outline/api utils/olbctrl platform/sys platform/util standin/winui"
  "utils/anx: spread/csl api platform/sys platform/mbtext standin/controls standin/win32 standin/winui"
  "spread/wizard: spread/csl api utils/msl platform/sys platform/util platform/mbtext standin/controls/ss32d25 standin/win32 standin/winui"
  "basic: api outline/api platform/mbtext"
  "reqdrv: net platform/sys platform/util"
)

# The floors inside the libraries split by concern: their concern folders
# (the folders of src/) from ground to top. A level is one folder, or
# several that may use each other; a file of a concern folder includes
# headers of its own level and of the levels below it, never of a level
# above. Every concern folder of a library in this table has a level.
#
# Each entry: "library: level | level | ..." (a level's folders separated
# by spaces).
set(CVN_CONCERN_FLOORS
  "spread/csl: core | messages outline options | sheets | table hooks | grid_steps | reports | operations | links | dialogs functions"
  "spread/wizard: strings_memory | model | files | routes | script | dialogs | pages | app"
)
