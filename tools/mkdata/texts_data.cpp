// The text files of the kit: the battle texts of both languages ("shapes\ebattle.txt",
// "shapes\gbattle.txt"), one entry per built-in scenario, and the city names of the seven races
// ("shapes\citynam.txt").
//
// A battle entry has a heading, and for each side a block of lines (the side, its starting RP and
// the turn limit, taken from the scenario table), the situation, the objective (what the battle's
// victory test asks of that side) and advice for commanders of that race. German texts are in
// Latin-1, the fonts' encoding.
#include <algorithm>
#include <cstdio>
#include <set>

#include "tools/mkdata/kit.h"
#include "world/city_names.h"
#include "world/records.h"
#include "world/scenarios.h"
#include "world/ui_text.h"

namespace mkdata {

namespace {

struct Words {
    const char* english;
    const char* german;
};

struct StoryText {
    const char* english[4];
    const char* german[4];
};

constexpr const char* ALL_HELD_EN =
    "Hold every city of every planet. Holding all planets but one when the battle ends is a minor "
    "victory.";
constexpr const char* ALL_HELD_DE =
    "Halten Sie jede Stadt auf jedem Planeten. Alle Planeten bis auf einen bei Schlussende sind ein "
    "kleiner Sieg.";
constexpr const char* EVERY_CITY_EN =
    "Take every planet and every city on them. All but one planet is a minor victory.";
constexpr const char* EVERY_CITY_DE =
    "Erobern Sie jeden Planeten und jede Stadt darauf. Alle bis auf einen Planeten sind ein kleiner Sieg.";
constexpr const char* NO_TARGET_EN =
    "No planet decides this battle: it ends when one side is wiped out or the last turn is played. "
    "Destroy what you can and keep your own forces alive.";
constexpr const char* NO_TARGET_DE =
    "Kein Planet entscheidet diese Schlacht: Sie endet, wenn eine Seite vernichtet ist oder der letzte "
    "Zug gespielt wurde. Zerst\xF6ren Sie, was Sie k\xF6nnen, und halten Sie Ihre eigenen Kr\xE4"
    "fte "
    "am Leben.";

// Both sides of the first 26 battles: situation of side a, of side b, objective of side a, of side b;
// English, then German.
const StoryText battle_stories[26] = {
    {// 0
     {
         "Your first command. A small Hressa raiding party has landed on a colony world. Land your troops, "
         "retake its cities and drive the raiders out of the system.",
         "The Fleet has found our raiding party. Hold the cities we have taken for as long as our claws last.",
         EVERY_CITY_EN,
         EVERY_CITY_EN,
     },
     {
         "Ihr erstes Kommando. Ein kleiner Trupp Hressa-Pl\xFCnderer ist auf einer Kolonie gelandet. Landen "
         "Sie Ihre Truppen, erobern Sie die St\xE4"
         "dte zur\xFC"
         "ck und vertreiben Sie die Pl\xFCnderer aus "
         "dem System.",
         "Die Flotte hat unseren Pl\xFCndertrupp entdeckt. Halten Sie die eroberten St\xE4"
         "dte, solange "
         "unsere Klauen reichen.",
         EVERY_CITY_DE,
         EVERY_CITY_DE,
     }},
    {// 1
     {
         "The Hressa hunt our swarms across the cluster. The hive demands their destruction, whatever it "
         "costs.",
         "The Xritra swarm is hungry and everywhere. Kill every bug you find before it breeds again.",
         NO_TARGET_EN,
         NO_TARGET_EN,
     },
     {
         "Die Hressa jagen unsere Schw\xE4rme durch den Sternhaufen. Der Stock verlangt ihre Vernichtung, "
         "koste es, was es wolle.",
         "Der Xritra-Schwarm ist hungrig und \xFC"
         "berall. T\xF6ten Sie jedes Insekt, bevor es sich wieder "
         "vermehrt.",
         NO_TARGET_DE,
         NO_TARGET_DE,
     }},
    {// 2
     {
         "Xritra ships nest in the asteroid belts near our trade lanes. Find them with your long-range "
         "sensors and burn out every one.",
         "The Vidiziv hunt our nesting ships. Scatter, hide and survive: the hive only needs a few of us to "
         "return.",
         "Destroy every Xritra ship, Space Docks included.",
         "Keep at least four ships alive until the battle ends. One surviving ship is a minor victory.",
     },
     {
         "Xritra-Schiffe nisten in den Asteroideng\xFCrteln nahe unserer Handelswege. Finden Sie sie mit "
         "Ihren Fernsensoren und brennen Sie jedes einzelne aus.",
         "Die Vidiziv jagen unsere nistenden Schiffe. Zerstreuen Sie sich, verstecken Sie sich und "
         "\xFC"
         "berleben Sie: Der Stock braucht nur wenige von uns.",
         "Zerst\xF6ren Sie jedes Xritra-Schiff, auch die Raumdocks.",
         "Halten Sie bis zum Schluss mindestens vier Schiffe am Leben. Ein \xFC"
         "berlebendes Schiff ist ein "
         "kleiner Sieg.",
     }},
    {// 3
     {
         "The Hressa covet the fortress world of Castle. Keep their landing parties off its soil.",
         "Castle is the strongest fortress in the Dragonian reach. Put enough troops on it and it is ours.",
         "When the battle ends, no Hressa troops may stand on Castle. Three or fewer left is a minor victory.",
         "Land seven units on Castle for a major victory, three for a minor one.",
     },
     {
         "Die Hressa begehren die Festungswelt Castle. Halten Sie ihre Landetrupps von ihrem Boden fern.",
         "Castle ist die st\xE4rkste Festung im Reich der Dragonian. Bringen Sie genug Truppen hin, und sie "
         "geh\xF6rt uns.",
         "Bei Schlachtende d\xFCrfen keine Hressa-Truppen auf Castle stehen. Drei oder weniger sind ein "
         "kleiner Sieg.",
         "Landen Sie sieben Einheiten auf Castle f\xFCr einen gro\xDF"
         "en Sieg, drei f\xFCr einen kleinen.",
     }},
    {// 4
     {
         "Two trade routes cross in this sector. Move our garrison from Gryphon to Roc before the Schleinel "
         "can do the same from Harpy to Pegasus.",
         "The Vidiziv want the crossroads for themselves. Move our troops from Harpy to Pegasus faster than "
         "they can move theirs.",
         "Bring fifteen units from Gryphon to Roc. At the end, more of them on Roc than Schleinel troops from "
         "Harpy on Pegasus is a minor victory.",
         "Bring ten units from Harpy to Pegasus and outnumber the Vidiziv troops from Gryphon on Roc. "
         "Outnumbering them at the end is a minor victory.",
     },
     {
         "Zwei Handelswege kreuzen sich in diesem Sektor. Verlegen Sie unsere Garnison von Gryphon nach Roc, "
         "bevor die Schleinel dasselbe von Harpy nach Pegasus tun.",
         "Die Vidiziv wollen die Kreuzung f\xFCr sich. Verlegen Sie unsere Truppen schneller von Harpy nach "
         "Pegasus als sie die ihren.",
         "Bringen Sie f\xFCnfzehn Einheiten von Gryphon nach Roc. Mehr davon auf Roc als Schleinel-Truppen "
         "aus Harpy auf Pegasus bei Schlussende sind ein kleiner Sieg.",
         "Bringen Sie zehn Einheiten von Harpy nach Pegasus und \xFC"
         "bertreffen Sie die Vidiziv-Truppen aus "
         "Gryphon auf Roc. Die \xDC"
         "berzahl bei Schlussende ist ein kleiner Sieg.",
     }},
    {// 5
     {
         "The Vidiziv have seized the mining world of Cheval and guard it with a fleet. Sweep their ships "
         "from space and free the colony.",
         "Cheval's mines pay for our whole fleet. Hold its cities, whatever the Fleet sends against us.",
         "Destroy every Vidiziv ship and hold every city on Cheval. Destroying the ships alone is a minor "
         "victory.",
         "Hold every city on Cheval when the battle ends. Holding some of them is a minor victory.",
     },
     {
         "Die Vidiziv haben die Minenwelt Cheval besetzt und bewachen sie mit einer Flotte. Fegen Sie ihre "
         "Schiffe aus dem Raum und befreien Sie die Kolonie.",
         "Die Minen von Cheval bezahlen unsere ganze Flotte. Halten Sie ihre St\xE4"
         "dte, was die Flotte "
         "auch schickt.",
         "Zerst\xF6ren Sie jedes Vidiziv-Schiff und halten Sie jede Stadt auf Cheval. Nur die Schiffe zu "
         "zerst\xF6ren ist ein kleiner Sieg.",
         "Halten Sie bei Schlachtende jede Stadt auf Cheval. Einige davon zu halten ist ein kleiner Sieg.",
     }},
    {// 6
     {
         "A distant world called Mystery has sent a strange signal. The Vevozor race us to it: be the first "
         "to set foot there.",
         "The Fleet heads for Mystery, the world of the signal. Our ships are faster: land there before them.",
         "Land troops on Mystery before the Vevozor do.",
         "Land troops on Mystery before the Fleet does.",
     },
     {
         "Eine ferne Welt namens Mystery hat ein seltsames Signal gesendet. Die Vevozor wollen vor uns dort "
         "sein: Setzen Sie als Erster den Fu\xDF auf sie.",
         "Die Flotte h\xE4lt auf Mystery zu, die Welt des Signals. Unsere Schiffe sind schneller: Landen Sie "
         "vor ihr.",
         "Landen Sie Truppen auf Mystery, bevor es die Vevozor tun.",
         "Landen Sie Truppen auf Mystery, bevor es die Flotte tut.",
     }},
    {// 7
     {
         "Vidiziv raiders strike at our convoys and vanish again. Hunt down their ships wherever they hide.",
         "The Fleet's convoys are rich and poorly guarded. Raid them, and destroy the warships sent after us.",
         "Destroy every Vidiziv ship.",
         "Destroy every Fleet ship. Two of your ships still flying when the battle ends is a minor victory.",
     },
     {
         "Vidiziv-Pl\xFCnderer greifen unsere Geleitz\xFCge an und verschwinden wieder. Jagen Sie ihre "
         "Schiffe, wo immer sie sich verstecken.",
         "Die Geleitz\xFCge der Flotte sind reich und schlecht bewacht. \xDC"
         "berfallen Sie sie und "
         "zerst\xF6ren Sie die Kriegsschiffe, die man uns nachschickt.",
         "Zerst\xF6ren Sie jedes Vidiziv-Schiff.",
         "Zerst\xF6ren Sie jedes Schiff der Flotte. Zwei Ihrer Schiffe, die bei Schlachtende noch fliegen, "
         "sind ein kleiner Sieg.",
     }},
    {// 8
     {
         "This sector is rich in ore and both our peoples want it. Build, mine and outlast the Vevozor.",
         "The Vidiziv dig in a sector full of riches. Take what you can and make them pay for the rest.",
         NO_TARGET_EN,
         NO_TARGET_EN,
     },
     {
         "Dieser Sektor ist reich an Erz, und beide V\xF6lker wollen ihn. Bauen Sie, f\xF6rdern Sie und "
         "halten Sie l\xE4nger durch als die Vevozor.",
         "Die Vidiziv graben in einem Sektor voller Sch\xE4tze. Nehmen Sie, was Sie kriegen, und lassen Sie "
         "sie f\xFCr den Rest bezahlen.",
         NO_TARGET_DE,
         NO_TARGET_DE,
     }},
    {// 9
     {
         "The Vidiziv have pushed a salient deep into our space. Cut it off and take back our worlds before "
         "it can hold.",
         "Our salient reaches deep into Schleinel space. Hold the planets we took.",
         "Deny the Vidiziv their planets: they win if they own three planets when the battle ends, and one is "
         "a minor victory for them.",
         "Own three planets when the battle ends. Owning one is a minor victory.",
     },
     {
         "Die Vidiziv haben einen Keil tief in unseren Raum getrieben. Schneiden Sie ihn ab und holen Sie "
         "unsere Welten zur\xFC"
         "ck.",
         "Unser Keil reicht tief in den Raum der Schleinel. Halten Sie die eroberten Planeten.",
         "Nehmen Sie den Vidiziv ihre Planeten: Sie siegen, wenn sie bei Schlachtende drei Planeten besitzen; "
         "einer ist f\xFCr sie ein kleiner Sieg.",
         "Besitzen Sie bei Schlachtende drei Planeten. Einer ist ein kleiner Sieg.",
     }},
    {// 10
     {
         "Both our peoples race to arm this frontier. Build faster than the Vidiziv and take the sector "
         "before their fleet is ready.",
         "The Vevozor arm in haste. Build a stronger fleet and let them break on it.",
         EVERY_CITY_EN,
         EVERY_CITY_EN,
     },
     {
         "Beide V\xF6lker r\xFCsten an dieser Grenze um die Wette. Bauen Sie schneller als die Vidiziv und "
         "nehmen Sie den Sektor, bevor ihre Flotte bereit ist.",
         "Die Vevozor r\xFCsten in Eile. Bauen Sie eine st\xE4rkere Flotte und lassen Sie sie daran "
         "zerbrechen.",
         EVERY_CITY_DE,
         EVERY_CITY_DE,
     }},
    {// 11
     {
         "The Xritra hive worlds threaten the colonies. Attack them at home, with Crul as the first target.",
         "The Fleet comes to burn our hive worlds. Hold them.",
         "Take every city of every planet. Owning three former Xritra worlds (Crul counts as one) is a minor "
         "victory.",
         "Hold every city of every planet. Holding three of your own worlds is a minor victory.",
     },
     {
         "Die Brutwelten der Xritra bedrohen die Kolonien. Greifen Sie sie in ihrer Heimat an, zuerst Crul.",
         "Die Flotte kommt, um unsere Brutwelten zu verbrennen. Halten Sie sie.",
         "Erobern Sie jede Stadt auf jedem Planeten. Drei fr\xFChere Xritra-Welten zu besitzen (Crul z\xE4hlt "
         "mit) ist ein kleiner Sieg.",
         "Halten Sie jede Stadt auf jedem Planeten. Drei Ihrer eigenen Welten zu halten ist ein kleiner Sieg.",
     }},
    {// 12
     {
         "A great Xritra swarm is on the move. Meet it with the whole fleet and keep our home worlds safe.",
         "The Vevozor fleet stands between the swarm and its prey. Break it.",
         "Hold every city of every planet. Keeping two of your home worlds is a minor victory.",
         "Hold every city of every planet. Holding three planets is a minor victory.",
     },
     {
         "Ein gro\xDF"
         "er Xritra-Schwarm ist unterwegs. Stellen Sie ihn mit der ganzen Flotte und "
         "sch\xFCtzen Sie unsere Heimatwelten.",
         "Die Vevozor-Flotte steht zwischen dem Schwarm und seiner Beute. Zerschlagen Sie sie.",
         "Halten Sie jede Stadt auf jedem Planeten. Zwei Ihrer Heimatwelten zu behalten ist ein kleiner Sieg.",
         "Halten Sie jede Stadt auf jedem Planeten. Drei Planeten zu halten ist ein kleiner Sieg.",
     }},
    {// 13
     {
         "The Vidiziv strike at our home worlds, Khalia and Neptune among them. Defend them and carry the war "
         "back to the enemy.",
         "The Fleet's home worlds lie open. Take Khalia and the rest will follow.",
         "Own every planet. Owning Khalia and Neptune is a minor victory.",
         "Own every planet when the battle ends. Owning Khalia is a minor victory.",
     },
     {
         "Die Vidiziv greifen unsere Heimatwelten an, darunter Khalia und Neptune. Verteidigen Sie sie und "
         "tragen Sie den Krieg zum Feind.",
         "Die Heimatwelten der Flotte liegen offen. Nehmen Sie Khalia, der Rest wird folgen.",
         "Besitzen Sie jeden Planeten. Khalia und Neptune zu besitzen ist ein kleiner Sieg.",
         "Besitzen Sie bei Schlachtende jeden Planeten. Khalia zu besitzen ist ein kleiner Sieg.",
     }},
    {// 14
     {
         "Our people migrate to the new worlds of Prosp, Lucra and Opport. The Xritra swarm follows us there.",
         "The Dragonians settle the worlds we want for our hives. Take them, and Hexa above all.",
         "Hold every city of every planet. Holding exactly Prosp, Lucra and Opport is a minor victory.",
         "Hold every city of every planet. Holding three planets, Hexa among them, is a minor victory.",
     },
     {
         "Unser Volk wandert zu den neuen Welten Prosp, Lucra und Opport. Der Xritra-Schwarm folgt uns "
         "dorthin.",
         "Die Dragonian besiedeln die Welten, die wir f\xFCr unsere St\xF6"
         "cke wollen. Nehmen Sie sie, vor "
         "allem Hexa.",
         "Halten Sie jede Stadt auf jedem Planeten. Genau Prosp, Lucra und Opport zu halten ist ein kleiner "
         "Sieg.",
         "Halten Sie jede Stadt auf jedem Planeten. Drei Planeten zu halten, darunter Hexa, ist ein kleiner "
         "Sieg.",
     }},
    {// 15
     {
         "Vidiziv pirates prey on our shipping from a hidden base. Find them and put an end to it.",
         "The Vevozor hunt our free captains. Make every hunter pay.",
         NO_TARGET_EN,
         NO_TARGET_EN,
     },
     {
         "Vidiziv-Piraten \xFC"
         "berfallen unsere Schiffe von einem versteckten St\xFCtzpunkt aus. Finden Sie "
         "sie und machen Sie dem ein Ende.",
         "Die Vevozor jagen unsere freien Kapit\xE4ne. Lassen Sie jeden J\xE4ger bezahlen.",
         NO_TARGET_DE,
         NO_TARGET_DE,
     }},
    {// 16
     {
         "The swarm has broken through the border in force. Stop it before it reaches our core worlds.",
         "The Vevozor border is broken. Spread through their worlds before they recover.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Der Schwarm ist mit gro\xDF"
         "er Macht durch die Grenze gebrochen. Halten Sie ihn auf, bevor er "
         "unsere Kernwelten erreicht.",
         "Die Grenze der Vevozor ist durchbrochen. Breiten Sie sich \xFC"
         "ber ihre Welten aus, bevor sie "
         "sich erholen.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 17
     {
         "An open frontier lies before us and the Schleinel want it too. Spread out and claim as many worlds "
         "as you can.",
         "The Dragonians claim the frontier. Settle it faster than they can.",
         "Have troops or cities on ten planets. Seven when the battle ends is a minor victory.",
         "Have troops or cities on ten planets. Seven when the battle ends is a minor victory.",
     },
     {
         "Eine offene Grenze liegt vor uns, und die Schleinel wollen sie auch. Breiten Sie sich aus und "
         "nehmen Sie so viele Welten wie m\xF6glich.",
         "Die Dragonian beanspruchen die Grenze. Besiedeln Sie sie schneller als sie.",
         "Haben Sie Truppen oder St\xE4"
         "dte auf zehn Planeten. Sieben bei Schlachtende sind ein kleiner "
         "Sieg.",
         "Haben Sie Truppen oder St\xE4"
         "dte auf zehn Planeten. Sieben bei Schlachtende sind ein kleiner "
         "Sieg.",
     }},
    {// 18
     {
         "One precise strike can break the Schleinel here. Hit their strongholds before their factories can "
         "answer.",
         "The Hressa strike at our heart. Absorb the blow and strike back.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Ein gezielter Schlag kann die Schleinel hier brechen. Treffen Sie ihre Festungen, bevor ihre "
         "Fabriken antworten k\xF6nnen.",
         "Die Hressa schlagen nach unserem Herzen. Fangen Sie den Schlag ab und schlagen Sie zur\xFC"
         "ck.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 19
     {
         "Only a thin line of ships stands between the Dragonians and our colonies. Hold it, then push them "
         "back.",
         "The Fleet's line is thin. Break through and take their colonies.",
         EVERY_CITY_EN,
         EVERY_CITY_EN,
     },
     {
         "Nur eine d\xFCnne Linie von Schiffen steht zwischen den Dragonian und unseren Kolonien. Halten Sie "
         "sie und dr\xE4ngen Sie den Feind zur\xFC"
         "ck.",
         "Die Linie der Flotte ist d\xFCnn. Brechen Sie durch und nehmen Sie ihre Kolonien.",
         EVERY_CITY_DE,
         EVERY_CITY_DE,
     }},
    {// 20
     {
         "We must pull back, but Delos, Tarsis and Darkwolf must not fall. Hold them while the rest of the "
         "fleet withdraws.",
         "The Fleet is withdrawing. Take Delos, Tarsis and Darkwolf before it can regroup.",
         "Hold Delos, Tarsis and Darkwolf. Holding Delos alone is a minor victory.",
         "Hold Delos, Tarsis and Darkwolf. Holding Delos alone is a minor victory.",
     },
     {
         "Wir m\xFCssen uns zur\xFC"
         "ckziehen, aber Delos, Tarsis und Darkwolf d\xFCrfen nicht fallen. "
         "Halten Sie sie, w\xE4hrend sich der Rest der Flotte absetzt.",
         "Die Flotte zieht sich zur\xFC"
         "ck. Nehmen Sie Delos, Tarsis und Darkwolf, bevor sie sich sammeln "
         "kann.",
         "Halten Sie Delos, Tarsis und Darkwolf. Delos allein zu halten ist ein kleiner Sieg.",
         "Halten Sie Delos, Tarsis und Darkwolf. Delos allein zu halten ist ein kleiner Sieg.",
     }},
    {// 21
     {
         "The Hressa have come in full force. Everything we have built is at stake.",
         "The Schleinel stand before us with all they have. Crush them.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Die Hressa sind mit voller Macht gekommen. Alles, was wir gebaut haben, steht auf dem Spiel.",
         "Die Schleinel stehen mit allem, was sie haben, vor uns. Zerschmettern Sie sie.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 22
     {
         "Our colonies call for help against the swarm. Ride to their rescue before the hives take root.",
         "The Schleinel send help to their colonies. Take the worlds before it arrives.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Unsere Kolonien rufen gegen den Schwarm um Hilfe. Eilen Sie ihnen zu Hilfe, bevor die St\xF6"
         "cke "
         "Wurzeln schlagen.",
         "Die Schleinel schicken ihren Kolonien Hilfe. Nehmen Sie die Welten, bevor sie eintrifft.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 23
     {
         "An old quarrel with the Schleinel has turned into war. Settle it once and for all.",
         "The Fleet will not forget the old quarrel. Neither shall we.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Ein alter Streit mit den Schleinel ist zum Krieg geworden. Entscheiden Sie ihn ein f\xFCr alle Mal.",
         "Die Flotte vergisst den alten Streit nicht. Wir auch nicht.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 24
     {
         "The Dragonians burned our colonies in the last war. Now it is our turn.",
         "The Vevozor come for revenge. Show them why they lost the last war.",
         ALL_HELD_EN,
         ALL_HELD_EN,
     },
     {
         "Die Dragonian haben im letzten Krieg unsere Kolonien verbrannt. Jetzt sind wir an der Reihe.",
         "Die Vevozor wollen Rache. Zeigen Sie ihnen, warum sie den letzten Krieg verloren haben.",
         ALL_HELD_DE,
         ALL_HELD_DE,
     }},
    {// 25
     {
         "The Vidiziv war machine must be broken for good: their Space Docks and Military Complexes keep it "
         "running.",
         "The Fleet wants to end our power for good. Keep building and survive to the end.",
         "Destroy every Vidiziv Space Dock and Military Complex. Leaving only one standing is a minor victory.",
         "Survive: if the battle runs to its end, the Vidiziv win.",
     },
     {
         "Die Kriegsmaschine der Vidiziv muss endg\xFCltig zerschlagen werden: Ihre Raumdocks und "
         "Milit\xE4rkomplexe halten sie am Laufen.",
         "Die Flotte will unsere Macht f\xFCr immer brechen. Bauen Sie weiter und \xFC"
         "berstehen Sie die "
         "Schlacht bis zum Ende.",
         "Zerst\xF6ren Sie jedes Raumdock und jeden Milit\xE4rkomplex der Vidiziv. Nur einen stehen zu lassen "
         "ist ein kleiner Sieg.",
         "\xDC"
         "berleben Sie: Dauert die Schlacht bis zum Ende, siegen die Vidiziv.",
     }},
};

// The battle series (records 26..45): one situation for both sides.
const Words series_stories[SERIES_LENGTH] = {
    {"A line of beacons marks the border. Whoever holds them holds the border.",
     "Eine Kette von Leuchtfeuern markiert die Grenze. Wer sie h\xE4lt, h\xE4lt die Grenze."},
    {"A swarm tide rolls across the outer worlds, and only one side will be left standing.",
     "Eine Schwarmflut rollt \xFC"
     "ber die \xE4u\xDF"
     "eren Welten, und nur eine Seite wird bestehen."},
    {"A red nebula hides the worlds both sides want. Ships lose their way in its glow.",
     "Ein roter Nebel verbirgt die Welten, die beide Seiten wollen. Schiffe verirren sich in seinem "
     "Gl\xFChen."},
    {"A quiet orbit turns loud: two old neighbours meet over the same worlds.",
     "Eine ruhige Umlaufbahn wird laut: Zwei alte Nachbarn treffen sich \xFC"
     "ber denselben Welten."},
    {"The hives have grown strong here. Break them, or be broken.",
     "Die St\xF6"
     "cke sind hier stark geworden. Zerschlagen Sie sie, oder Sie werden zerschlagen."},
    {"A relay station far from home links the outer colonies. Both sides send their fleets to claim it.",
     "Eine Relaisstation fern der Heimat verbindet die \xE4u\xDF"
     "eren Kolonien. Beide Seiten schicken "
     "ihre Flotten."},
    {"The only gate into the Dragonian reach lies here. Take it or shut it.",
     "Das einzige Tor in das Reich der Dragonian liegt hier. Nehmen Sie es oder schlie\xDF"
     "en Sie es."},
    {"Two suns light a system rich in worlds. Both sides want all of them.",
     "Zwei Sonnen erhellen ein System voller Welten. Beide Seiten wollen sie alle."},
    {"Slow tides of dust shift between the worlds. The patient commander wins here.",
     "Langsame Staubfluten ziehen zwischen den Welten. Hier siegt der geduldige Befehlshaber."},
    {"The glass moons shine like mirrors. Nothing moves here unseen.",
     "Die gl\xE4sernen Monde leuchten wie Spiegel. Nichts bewegt sich hier ungesehen."},
    {"An ember of the old war still glows in this reach. It takes little to set it ablaze.",
     "Eine Glut des alten Krieges gl\xFCht noch in diesem Gebiet. Es braucht wenig, um sie zu entfachen."},
    {"The wrecks of an old battle drift here. New ones will join them.",
     "Die Wracks einer alten Schlacht treiben hier. Neue werden hinzukommen."},
    {"A far harbour promises shelter to whoever holds it.", "Ein ferner Hafen verspricht dem Schutz, der ihn h\xE4lt."},
    {"Scale meets claw: the swarm against the oldest armour in space.",
     "Schuppe trifft Klaue: der Schwarm gegen die \xE4lteste Panzerung im All."},
    {"A burning rift splits the sector. Crossing it is costly for both sides.",
     "Ein brennender Riss spaltet den Sektor. Ihn zu \xFC"
     "berqueren ist f\xFCr beide Seiten teuer."},
    {"A cold comet brings ice and ore. Both sides want its harvest.",
     "Ein kalter Komet bringt Eis und Erz. Beide Seiten wollen seine Ernte."},
    {"Deep roots hold these worlds to their old owners. Tear them out.",
     "Tiefe Wurzeln binden diese Welten an ihre alten Herren. Rei\xDF"
     "en Sie sie aus."},
    {"The stinger run is the shortest way through the cluster, and the deadliest.",
     "Der Stachelweg ist der k\xFCrzeste Weg durch den Sternhaufen und der t\xF6"
     "dlichste."},
    {"The last light of a dying star falls on the worlds both sides fight for.",
     "Das letzte Licht eines sterbenden Sterns f\xE4llt auf die Welten, um die beide Seiten k\xE4mpfen."},
    {"A long night falls over the cluster. Only one side will see the morning.",
     "Eine lange Nacht f\xE4llt \xFC"
     "ber den Sternhaufen. Nur eine Seite wird den Morgen sehen."},
};

const Words delos_story = {"A proving ground near Delos, where commanders test their forces against each other.",
                           "Ein Testgel\xE4nde nahe Delos, wo Befehlshaber ihre Kr\xE4"
                           "fte aneinander messen."};

// Advice for each race's commander.
const Words race_advice[NUM_RACES] = {
    {"Vevozor ships are fast and their beams hit hard, but their shields are thin. Strike first and do "
     "not trade blows at close range.",
     "Vevozor-Schiffe sind schnell und ihre Strahlen treffen hart, aber ihre Schilde sind d\xFCnn. "
     "Schlagen Sie zuerst zu und lassen Sie sich nicht auf einen Schlagabtausch ein."},
    {"Dragonian hulls are the toughest in space, but slow to act and costly. Advance in strength and let "
     "the enemy break on your armour.",
     "Dragonian-R\xFCmpfe sind die h\xE4rtesten im All, aber tr\xE4ge und teuer. R\xFC"
     "cken Sie "
     "geschlossen vor und lassen Sie den Feind an Ihrer Panzerung zerbrechen."},
    {"Fleet missiles and sensors are the best there are. Keep Recons ahead of your ships and an Awac near "
     "your troops: Fleet guns hit harder with a spotter in view.",
     "Raketen und Sensoren der Flotte sind die besten. Halten Sie Aufkl\xE4rer vor Ihren Schiffen und ein "
     "Awac nahe Ihrer Truppen: Mit einem Sp\xE4her in Sicht trifft die Flotte h\xE4rter."},
    {"Hressa weapons hit harder than any other, but Hressa armour breaks easily. Attack first, attack "
     "often, and never let the enemy shoot first.",
     "Hressa-Waffen treffen h\xE4rter als alle anderen, aber Hressa-Panzerung bricht leicht. Greifen Sie "
     "zuerst und oft an und lassen Sie den Feind nie zuerst schie\xDF"
     "en."},
    {"Vidiziv sensors see far and Vidiziv ships fly long on their fuel, but their guns are lighter. Find "
     "the enemy first and choose your battles.",
     "Vidiziv-Sensoren sehen weit, und Vidiziv-Schiffe fliegen lange mit ihrem Treibstoff, aber ihre "
     "Waffen sind leichter. Finden Sie den Feind zuerst und w\xE4hlen Sie Ihre K\xE4mpfe."},
    {"Schleinel units are cheap. Build many, keep the factories busy and overwhelm the enemy by numbers.",
     "Schleinel-Einheiten sind billig. Bauen Sie viele, halten Sie die Fabriken besch\xE4"
     "ftigt und "
     "\xFC"
     "berrennen Sie den Feind mit der Masse."},
    {"Xritra swarms are quick to act but soft. Strike first with many units and do not stand still under "
     "fire.",
     "Xritra-Schw\xE4rme handeln schnell, sind aber weich. Schlagen Sie mit vielen Einheiten zuerst zu "
     "und bleiben Sie unter Beschuss nicht stehen."},
};

const char* pick(const Words& w, int language) {
    return language == 0 ? w.english : w.german;
}

std::string format(const char* pattern, const char* a, const char* b, const char* c) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

std::string side_block(int race, int prestige, int turns, int language) {
    char buffer[160];
    const LanguageNames& names = language_names[language];
    std::snprintf(buffer, sizeof buffer,
                  language == 0 ? "%s\nStarting RP: %d\nSpace turns: %d\n" : "%s\nStart-RP: %d\nRaumz\xFCge: %d\n",
                  names.race_plural[race], prestige, turns);
    return buffer;
}

} // namespace

std::vector<BattleTextEntry> kit_battle_texts(int language) {
    language = language == 1 ? 1 : 0;
    init_scenario_table();
    const LanguageNames& names = language_names[language];
    std::vector<BattleTextEntry> entries;
    for (int i = 0; i < BUILT_IN_SCENARIO_COUNT; ++i) {
        const Scenario& s = scenario_table[i];
        BattleTextEntry e;
        e.fields[0] = format(language == 0 ? "%s: %s against %s" : "%s: %s gegen %s", s.title, names.race[s.side_a],
                             names.race[s.side_b]);
        e.fields[1] = side_block(s.side_a, s.prestige[s.side_a], s.space_turn_limit, language);
        e.fields[3] = side_block(s.side_b, s.prestige[s.side_b], s.space_turn_limit, language);
        if (i < SERIES_FIRST_SCENARIO) {
            const StoryText& story = battle_stories[i];
            const char* const* text = language == 0 ? story.english : story.german;
            e.fields[2] = text[0];
            e.fields[4] = text[1];
            e.fields[5] = text[2];
            e.fields[7] = text[3];
        } else {
            const Words& situation =
                i < SERIES_FIRST_SCENARIO + SERIES_LENGTH ? series_stories[i - SERIES_FIRST_SCENARIO] : delos_story;
            e.fields[2] = e.fields[4] = pick(situation, language);
            e.fields[5] = e.fields[7] = language == 0 ? EVERY_CITY_EN : EVERY_CITY_DE;
        }
        e.fields[6] = pick(race_advice[s.side_a], language);
        e.fields[8] = pick(race_advice[s.side_b], language);
        entries.push_back(e);
    }
    return entries;
}

// ---------------------------------------------------------------------------------------------
// City names: made from each race's syllables, so that every race's cities sound like its own.

namespace {

struct Syllables {
    std::vector<const char*> starts, middles, ends;
};

const Syllables race_syllables[NUM_RACES] = {
    {{"Ve", "Vo", "Za", "Ke", "Lu", "Ri", "Sa", "Ae"},
     {"vo", "zo", "li", "ra", "ne", "ti", ""},
     {"zor", "vin", "lis", "mar", "ra", "ven"}},
    {{"Drak", "Gor", "Vyr", "Thar", "Kael", "Mor", "Sar", "Bal"},
     {"a", "o", "e", "u", ""},
     {"gath", "heim", "mor", "dun", "grim", "dor", "kar"}},
    {{"Ash", "Brook", "Clear", "Elm", "Fair", "Glen", "Hart", "Iron", "Kings", "Lake", "Maple", "North", "Oak", "Red",
      "Stone", "West"},
     {""},
     {"ford", "ton", "field", "haven", "port", "wood", "bury", "dale"}},
    {{"Hres", "Krr", "Ssa", "Tzak", "Vhe", "Rask", "Gza"},
     {"a", "i", "ak", ""},
     {"ssk", "rak", "th", "zaa", "khar", "sh"}},
    {{"Vi", "Di", "Zi", "Li", "Mi", "Ki"}, {"di", "zi", "vi", "ri", "li"}, {"v", "viz", "zil", "dir", "vin"}},
    {{"Schl", "Brin", "Mett", "Hol", "Kess", "Wend", "Grau", "Fink"},
     {"ei", "e", "a", "i"},
     {"nel", "berg", "hof", "dorf", "bach", "wil", "stein"}},
    {{"Xri", "Kti", "Zzt", "Tri", "Qix", "Chi"}, {"tr", "kk", "x", "ss", ""}, {"a", "ix", "ik", "ira", "ax"}},
};

constexpr int NAMES_PER_RACE = 40;

} // namespace

CityNameLists kit_city_names() {
    CityNameLists lists;
    for (int race = 0; race < NUM_RACES; ++race) {
        const Syllables& s = race_syllables[race];
        std::set<std::string> seen;
        // A fixed walk through the combinations: the same names in the same order on every run.
        uint32_t state = 12345u + static_cast<uint32_t>(race) * 7919u;
        auto next = [&state](size_t n) {
            state = state * 1103515245u + 12345u;
            return static_cast<size_t>((state >> 16) % n);
        };
        while (static_cast<int>(lists.names[race].size()) < NAMES_PER_RACE) {
            std::string name = s.starts[next(s.starts.size())];
            name += s.middles[next(s.middles.size())];
            name += s.ends[next(s.ends.size())];
            if (seen.insert(name).second) lists.names[race].push_back(name);
        }
    }
    return lists;
}

bool write_text_data() {
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    bool ok =
        write_data_file(BATTLE_TEXT_FILES[0], bytes(battle_text_file_image(kit_battle_texts(0), "Halcy battle texts")));
    ok = write_data_file(BATTLE_TEXT_FILES[1],
                         bytes(battle_text_file_image(kit_battle_texts(1), "Halcy Schlachttexte"))) &&
         ok;
    ok = write_data_file(CITY_NAME_FILE, bytes(city_name_file_image(kit_city_names()))) && ok;
    return ok;
}

} // namespace mkdata
