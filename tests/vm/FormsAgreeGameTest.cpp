// Forms that must agree, over rooms made at random from a seed: every query
// that takes a target (an object, `all` or an instance id) answers for an
// object or `all` what its answers for the instances of that object say,
// whether the collision tree, the object's instance list or the room's
// list serves it; `with`, instance_number and instance_find visit the same
// instances; an instance's variable reads the same through every form; and
// all of it holds after the instances move and after parts of the room are
// deactivated. Each room is a game built by the databuild tool and run by
// the shipped runner, which prints every answer; the test compares them.
//
// `make test` runs three seeds; RUNNER_HUNT_FULL=1 (`make hunt-full`) runs
// forty (from RUNNER_HUNT_SEED, 1 by default).

#include "support/AsmText.h"
#include "support/GameBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace formsagree {

using asmtext::Call;
using asmtext::Discard;
using asmtext::Join;
using asmtext::Text;

constexpr int kNoone = -4;
constexpr int kAll = -3;
constexpr int kFirstId = 100001;

std::string Int32(long value) {
    return "    push.i " + std::to_string(value) + "\n    conv.i.v\n";
}
std::string Real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return asmtext::Real(text);
}
std::string Global(const std::string& name) {
    return "    push.v global." + name + "\n";
}
std::string Store(const std::string& name, const std::string& value) {
    return value + "    pop.v.v global." + name + "\n";
}
std::string Self(const std::string& name, const std::string& value) {
    return value + "    pop.v.v builtin." + name + "\n";
}
std::string Show(const std::string& value) {
    return Discard(Call("show_debug_message", {value}));
}
std::string Str(const std::string& value) {
    return Call("string", {value});
}
std::string At(const std::string& array, const std::string& index) {
    return Call("array_get", {array, index});
}
// The member of the instance or struct a value on the stack names.
std::string Read(const std::string& holder, const std::string& name) {
    return holder + "    push.i.e -9\n    push.v stack." + name + "\n";
}

class Code {
public:
    std::string Label(const std::string& stem) { return stem + std::to_string(++m_labels); }

    // for (global.counter = 0; counter < array_length(array); ++counter) body
    std::string ForEach(const std::string& counter, const std::string& array, const std::string& body) {
        const std::string top = Label("each");
        return Store(counter, Int32(0)) + top + ":\n" + Global(counter) + Call("array_length", {array}) +
               "    set.v.v lt\n    bf " + top + "_end\n" + body +
               Store(counter, Global(counter) + Int32(1) + "    add.v.v\n") + "    b " + top + "\n" + top + "_end:\n";
    }

    // with (target on the stack) body
    std::string With(const std::string& target, const std::string& body) {
        const std::string top = Label("with");
        return target + "    push.i.e -9\n    pushenv " + top + "_end\n" + top + ":\n" + body + "    popenv " + top +
               "\n" + top + "_end:\n";
    }

private:
    int m_labels = 0;
};

// --- The room --------------------------------------------------------------------

struct Sprite {
    int width, height, left, top, right, bottom, originX, originY;
};

struct Instance {
    int id;
    int object;
    double x, y; // where it stands in the phase being checked
    float scaleX, scaleY, rotation;
};

// Objects: 0 obj_main (the game, with a mask of its own), 1 obj_a, 2 obj_b
// (a child of obj_a), 3 obj_c, 4 obj_d (no sprite).
constexpr int kObjects = 5;
const char* const kObjectNames[kObjects] = {"obj_main", "obj_a", "obj_b", "obj_c", "obj_d"};

struct Room {
    int width, height;
    std::vector<Sprite> sprites;       // 0 the game's mask, 1-3 obj_a to obj_c
    std::vector<Instance> instances;   // the game's first
    std::vector<std::array<double, 5>> points; // x, y, x2, y2, r of each query
    std::vector<std::pair<double, double>> moves; // new places, one per instance but the game's
    std::array<double, 4> region;      // left, top, width, height
};

// Seed 0 is a room made by hand: boxes a pixel wide that end at -6, and
// shapes that start inside the pixel after them (-5.5), where cutting the
// shape's corners toward zero once left the box out of the tree's search.
Room EdgeRoom() {
    Room room;
    room.width = room.height = 64;
    const Sprite pixel{1, 1, 0, 0, 0, 0, 0, 0};
    room.sprites = {pixel, pixel, pixel, pixel};
    room.instances = {{kFirstId, 0, 40, 40, 1, 1, 0},
                      {kFirstId + 1, 3, -6, 10, 1, 1, 0},
                      {kFirstId + 2, 1, 10, -6, 1, 1, 0},
                      {kFirstId + 3, 2, -6, -6, 1, 1, 0}};
    room.points = {{-5.5, 0, -3, 40, 1}, {0, -5.5, 40, -3, 1}, {-5.5, -5.5, -3, -3, 0.75},
                   {-5.5, 10.5, -3, 10.5, 0.6}};
    for (size_t k = 1; k < room.instances.size(); ++k)
        room.moves.emplace_back(room.instances[k].x, room.instances[k].y);
    room.region = {48, 48, 8, 8};
    return room;
}

Room MakeRoom(unsigned seed) {
    if (seed == 0) return EdgeRoom();
    std::mt19937 random(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Room room;
    room.width = integer(96, 640);
    room.height = integer(96, 640);
    for (int s = 0; s < 4; ++s) {
        Sprite sprite;
        sprite.width = integer(2, 48);
        sprite.height = integer(2, 48);
        sprite.left = integer(0, sprite.width - 1);
        sprite.right = integer(sprite.left, sprite.width - 1);
        sprite.top = integer(0, sprite.height - 1);
        sprite.bottom = integer(sprite.top, sprite.height - 1);
        sprite.originX = integer(0, sprite.width - 1);
        sprite.originY = integer(0, sprite.height - 1);
        room.sprites.push_back(sprite);
    }
    room.instances.push_back({kFirstId, 0, 0, 0, 1, 1, 0});
    int id = kFirstId + 1;
    for (int object = 1; object < kObjects; ++object) {
        const int count = integer(2, 8);
        for (int k = 0; k < count; ++k) {
            Instance i{id++, object, double(integer(-16, room.width + 16)), double(integer(-16, room.height + 16)),
                       1, 1, 0};
            // Scales and turns of some; one in four stands as it is.
            if (integer(0, 3)) {
                i.scaleX = float(uniform(0.25, 3) * (integer(0, 4) ? 1 : -1));
                i.scaleY = float(uniform(0.25, 3));
                i.rotation = float(integer(0, 3) ? integer(0, 359) : 0);
            }
            room.instances.push_back(i);
        }
    }
    for (int p = 0; p < 8; ++p) {
        const double x = uniform(-8, room.width + 8), y = uniform(-8, room.height + 8);
        room.points.push_back({x, y, x + uniform(-96, 96), y + uniform(-96, 96), uniform(0, 64)});
    }
    for (size_t k = 1; k < room.instances.size(); ++k)
        room.moves.emplace_back(uniform(-16, room.width + 16), uniform(-16, room.height + 16));
    room.region = {uniform(0, room.width / 2.0), uniform(0, room.height / 2.0), uniform(16, room.width),
                   uniform(16, room.height)};
    return room;
}

std::string Manifest(const Room& room) {
    std::ostringstream m;
    m << assemblygame::ManifestHead() << R"(  {"id": "SCPT", "scripts": [{"name": "scr_list_text", "code": 1}]},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "main.asm"},
     {"name": "qvl_Script_scr_list_text", "assembly": "list_text.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4,
                                                                        5, 6, 7, 8]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [)";
    for (size_t s = 0; s < room.sprites.size(); ++s) {
        const Sprite& p = room.sprites[s];
        m << (s ? ", " : "") << R"({"name": "spr)" << s << R"(", "width": )" << p.width << R"(, "height": )"
          << p.height << R"(, "bbox": [)" << p.left << ", " << p.top << ", " << p.right << ", " << p.bottom
          << R"(], "originX": )" << p.originX << R"(, "originY": )" << p.originY << R"(, "frames": [0]})";
    }
    m << R"(]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "sprite": 0, "events": [{"type": 0, "subtype": 0, "code": 0}]},
     {"name": "obj_a", "sprite": 1}, {"name": "obj_b", "sprite": 2, "parent": 1}, {"name": "obj_c", "sprite": 3},
     {"name": "obj_d"}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": )"
      << room.width << R"(, "height": )" << room.height << R"(, "instances": [)";
    for (size_t k = 0; k < room.instances.size(); ++k) {
        const Instance& i = room.instances[k];
        m << (k ? ",\n     " : "\n     ") << R"({"x": )" << i.x << R"(, "y": )" << i.y << R"(, "object": )"
          << i.object << R"(, "id": )" << i.id << R"(, "scale": [)" << i.scaleX << ", " << i.scaleY
          << R"(], "rotation": )" << i.rotation << "}";
    }
    m << R"(]}]},
  {"id": "STRG"}
]})";
    return m.str();
}

// scr_list_text(list): "n:" and the list's items sorted, each followed by ",".
const char* const kListText = R"(.arguments 1
    push.i.e 1
    conv.i.v
    push.v args.argument0
    call.i ds_list_sort 2
    popz.v
    push.v args.argument0
    call.i ds_list_size 1
    call.i string 1
    push.s ":"
    conv.s.v
    add.v.v
    pop.v.v global.list_text
    push.i.e 0
    conv.i.v
    pop.v.v global.list_at
top:
    push.v global.list_at
    push.v args.argument0
    call.i ds_list_size 1
    set.v.v lt
    bf done
    push.v global.list_text
    push.v global.list_at
    push.v args.argument0
    call.i ds_list_find_value 2
    call.i string 1
    add.v.v
    push.s ","
    conv.s.v
    add.v.v
    pop.v.v global.list_text
    push.v global.list_at
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.list_at
    b top
done:
    push.v global.list_text
    ret.v
)";

// --- Queries ----------------------------------------------------------------------

enum class Answer { Instance, Bool, List, Distance, Nearest, Furthest };

struct Query {
    const char* name;
    Answer answer;
    // The call with the point's fields and the target (all code).
    std::function<std::string(const std::vector<std::string>& point, const std::string& target)> call;
};

std::vector<Query> Queries() {
    const std::string no = Int32(0);
    const std::string list = Global("list");
    auto listed = [](const std::string& call) {
        return Discard(Call("ds_list_clear", {Global("list")})) + Discard(call) +
               Call("scr_list_text", {Global("list")});
    };
    using P = const std::vector<std::string>&;
    using T = const std::string&;
    return {
        {"collision_point", Answer::Instance,
         [=](P p, T t) { return Call("collision_point", {p[0], p[1], t, no, no}); }},
        {"collision_rectangle", Answer::Instance,
         [=](P p, T t) { return Call("collision_rectangle", {p[0], p[1], p[2], p[3], t, no, no}); }},
        {"collision_circle", Answer::Instance,
         [=](P p, T t) { return Call("collision_circle", {p[0], p[1], p[4], t, no, no}); }},
        {"collision_line", Answer::Instance,
         [=](P p, T t) { return Call("collision_line", {p[0], p[1], p[2], p[3], t, no, no}); }},
        {"collision_ellipse", Answer::Instance,
         [=](P p, T t) { return Call("collision_ellipse", {p[0], p[1], p[2], p[3], t, no, no}); }},
        {"instance_position", Answer::Instance, [=](P p, T t) { return Call("instance_position", {p[0], p[1], t}); }},
        {"position_meeting", Answer::Bool, [=](P p, T t) { return Call("position_meeting", {p[0], p[1], t}); }},
        // The game's own mask, placed at the point.
        {"instance_place", Answer::Instance, [=](P p, T t) { return Call("instance_place", {p[0], p[1], t}); }},
        {"place_meeting", Answer::Bool, [=](P p, T t) { return Call("place_meeting", {p[0], p[1], t}); }},
        {"collision_point_list", Answer::List,
         [=](P p, T t) { return listed(Call("collision_point_list", {p[0], p[1], t, no, no, list, no})); }},
        {"collision_rectangle_list", Answer::List,
         [=](P p, T t) {
             return listed(Call("collision_rectangle_list", {p[0], p[1], p[2], p[3], t, no, no, list, no}));
         }},
        {"collision_circle_list", Answer::List,
         [=](P p, T t) { return listed(Call("collision_circle_list", {p[0], p[1], p[4], t, no, no, list, no})); }},
        {"collision_line_list", Answer::List,
         [=](P p, T t) {
             return listed(Call("collision_line_list", {p[0], p[1], p[2], p[3], t, no, no, list, no}));
         }},
        {"collision_ellipse_list", Answer::List,
         [=](P p, T t) {
             return listed(Call("collision_ellipse_list", {p[0], p[1], p[2], p[3], t, no, no, list, no}));
         }},
        {"instance_position_list", Answer::List,
         [=](P p, T t) { return listed(Call("instance_position_list", {p[0], p[1], t, list, no})); }},
        {"instance_place_list", Answer::List,
         [=](P p, T t) { return listed(Call("instance_place_list", {p[0], p[1], t, list, no})); }},
        // From the game's own place, moved to the point.
        {"distance_to_object", Answer::Distance,
         [=](P, T t) { return Call("string_format", {Call("distance_to_object", {t}), Int32(1), Int32(6)}); }},
        {"instance_nearest", Answer::Nearest, [=](P p, T t) { return Call("instance_nearest", {p[0], p[1], t}); }},
        {"instance_furthest", Answer::Furthest,
         [=](P p, T t) { return Call("instance_furthest", {p[0], p[1], t}); }},
    };
}

// --- The game ---------------------------------------------------------------------

// The targets every query is asked with: all, each object, each instance id.
std::vector<int> Targets(const Room& room) {
    std::vector<int> targets = {kAll};
    for (int object = 0; object < kObjects; ++object)
        targets.push_back(object);
    for (const Instance& i : room.instances)
        targets.push_back(i.id);
    return targets;
}

std::string ArrayOf(const std::vector<std::string>& values) {
    return Call("@@NewQVLArray@@", values);
}

// One phase: every query at every point for every target, then the
// iterations and the variable reads, each answer a line
//   Q <phase> <query> <point> <target> <answer>
//   W <phase> <target> <ids>            with (target): the ids visited
//   N <phase> <target> <number> <ids>   instance_number, instance_find's
//   V <phase> <target> <form> <value>   the variable v read through a form
//   E <phase> <id> <exists>
std::string Phase(Code& code, const std::string& phase, const Room& room) {
    std::string out;
    const std::string head = "    push.s \"" + phase + " \"\n    conv.s.v\n";
    auto line = [&](const char* kind, const std::string& rest) {
        return Show(Join(Join(Text(kind), head), rest));
    };
    const std::string target = At(Global("targets"), Global("t"));
    const std::string point = At(Global("points"), Global("p"));
    const std::vector<std::string> fields = {At(point, Int32(0)), At(point, Int32(1)), At(point, Int32(2)),
                                             At(point, Int32(3)), At(point, Int32(4))};
    for (const Query& q : Queries()) {
        const std::string answer = q.call(fields, target);
        const std::string text = q.answer == Answer::List || q.answer == Answer::Distance ? answer : Str(answer);
        const std::string body =
            line("Q ", Join(Join(Join(Join(Join(Text(std::string(q.name) + " "), Str(Global("p"))), Text(" ")),
                                      Str(target)),
                                 Text(" ")),
                            text));
        // The game stands at the point: place_* and distance_to_object ask from there.
        out += code.ForEach("p", Global("points"),
                            Self("x", At(point, Int32(0))) + Self("y", At(point, Int32(1))) +
                                code.ForEach("t", Global("targets"), body));
    }
    // with, instance_number and instance_find over every target.
    const std::string visit = code.With(target, Discard(Call("ds_list_add", {Global("list"), "    push.v builtin.id\n"})));
    out += code.ForEach(
        "t", Global("targets"),
        Discard(Call("ds_list_clear", {Global("list")})) + visit +
            line("W ", Join(Join(Str(target), Text(" ")), Call("scr_list_text", {Global("list")}))) +
            Discard(Call("ds_list_clear", {Global("list")})) + Store("n", Call("instance_number", {target})) +
            code.ForEach("k", Call("array_create", {Global("n")}),
                         Discard(Call("ds_list_add", {Global("list"), Call("instance_find", {target, Global("k")})}))) +
            line("N ", Join(Join(Join(Join(Str(target), Text(" ")), Str(Global("n"))), Text(" ")),
                            Call("scr_list_text", {Global("list")}))));
    // v through each form: variable_instance_get, a read through the id, a
    // read through the instance itself, and inside with.
    auto var = [&](const std::string& form, const std::string& value) {
        return line("V ", Join(Join(Join(Join(Str(target), Text(" ")), Text(form)), Text(" ")), Str(value)));
    };
    out += code.ForEach(
        "t", Global("targets"),
        // Only instance ids and objects with instances have a v to read;
        // `all` names no one instance to read through.
        Global("t") + Int32(0) + "    set.v.v eq\n    bt vskip_" + phase + "\n" +
        Call("instance_exists", {target}) + "    conv.v.b\n    bf " + "vskip_" + phase + "\n" +
            var("get", Call("variable_instance_get", {target, Text("v")})) + var("read", Read(target, "v")) +
            Store("seen", Int32(kNoone)) +
            code.With(target, Store("seen", "    push.v self.v\n")) + var("with", Global("seen")) +
            "vskip_" + phase + ":\n");
    for (const Instance& i : room.instances)
        out += line("E ", Join(Text(std::to_string(i.id) + " "), Str(Call("instance_exists", {Int32(i.id)}))));
    // Each instance read as itself, as a value.
    for (const Instance& i : room.instances)
        out += Call("instance_exists", {Int32(i.id)}) + "    conv.v.b\n    bf iskip_" + phase + std::to_string(i.id) +
               "\n" +
               line("V ", Join(Text(std::to_string(i.id) + " instance "),
                               Str(Read(Call("@@GetInstance@@", {Int32(i.id)}), "v")))) +
               "iskip_" + phase + std::to_string(i.id) + ":\n";
    return out;
}

std::string Program(const Room& room) {
    Code code;
    std::string main = Store("list", Call("ds_list_create"));
    std::vector<std::string> targets;
    for (int t : Targets(room))
        targets.push_back(Int32(t));
    main += Store("targets", ArrayOf(targets));
    std::vector<std::string> points;
    for (const auto& p : room.points)
        points.push_back(ArrayOf({Real(p[0]), Real(p[1]), Real(p[2]), Real(p[3]), Real(p[4])}));
    main += Store("points", ArrayOf(points));
    for (const Instance& i : room.instances)
        main += Discard(Call("variable_instance_set", {Int32(i.id), Text("v"), Int32(2 * i.id)}));
    main += Phase(code, "start", room);
    for (size_t k = 1; k < room.instances.size(); ++k) {
        main += Discard(Call("variable_instance_set", {Int32(room.instances[k].id), Text("x"), Real(room.moves[k - 1].first)}));
        main += Discard(Call("variable_instance_set", {Int32(room.instances[k].id), Text("y"), Real(room.moves[k - 1].second)}));
    }
    main += Phase(code, "moved", room);
    main += Discard(Call("instance_deactivate_region",
                         {Real(room.region[0]), Real(room.region[1]), Real(room.region[2]), Real(room.region[3]),
                          Int32(1), Int32(1)}));
    main += Phase(code, "region", room);
    main += Discard(Call("instance_activate_all")) + Discard(Call("instance_deactivate_object", {Int32(1)})) +
            Discard(Call("instance_activate_object", {Int32(2)}));
    main += Phase(code, "object", room);
    return main + Show(Text("phases done")) + "    exit.i\n";
}

// --- The comparison -----------------------------------------------------------------

std::vector<int> Ids(const std::string& text) {
    // "n:" then each id followed by ","
    std::vector<int> ids;
    const size_t colon = text.find(':');
    std::stringstream rest(colon == std::string::npos ? "" : text.substr(colon + 1));
    for (std::string item; std::getline(rest, item, ',');)
        if (!item.empty()) ids.push_back(std::stoi(item));
    return ids;
}

struct Answers {
    // phase, query, point -> target -> answer
    std::map<std::string, std::map<int, std::string>> q;
    std::map<std::string, std::string> w, n, v; // phase + target (+ form) -> text
    std::map<std::string, bool> exists;          // phase + id
};

Answers Parse(const std::vector<std::string>& lines) {
    Answers a;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string kind, phase;
        in >> kind >> phase;
        if (kind == "Q") {
            std::string query, point, target;
            in >> query >> point >> target;
            std::string answer;
            std::getline(in >> std::ws, answer);
            a.q[phase + " " + query + " " + point][std::stoi(target)] = answer;
        } else if (kind == "W" || kind == "N") {
            std::string target, rest;
            in >> target;
            std::getline(in >> std::ws, rest);
            (kind == "W" ? a.w : a.n)[phase + " " + target] = rest;
        } else if (kind == "V") {
            std::string target, form, value;
            in >> target >> form >> value;
            a.v[phase + " " + target + " " + form] = value;
        } else if (kind == "E") {
            std::string id, exists;
            in >> id >> exists;
            a.exists[phase + " " + id] = exists == "1";
        }
    }
    return a;
}

// The instances a target names among the active ones.
std::set<int> Members(const Room& room, int target, const std::set<int>& active) {
    std::set<int> members;
    for (const Instance& i : room.instances) {
        if (!active.count(i.id)) continue;
        const bool named = target == kAll || target == i.id || target == i.object || (target == 1 && i.object == 2);
        if (named) members.insert(i.id);
    }
    return members;
}

std::string Names(const std::set<int>& ids) {
    std::string text = std::to_string(ids.size()) + ":";
    for (int id : ids)
        text += std::to_string(id) + ",";
    return text;
}

struct Counts {
    int checks = 0; // comparisons made
    int hits = 0;   // query answers that named some instance
};

// Checks one room's answers.
Counts Compare(const Room& room, const Answers& a, const std::string& seed) {
    Counts counts;
    int& checks = counts.checks;
    const std::vector<Query> queries = Queries();
    for (const char* phase : {"start", "moved", "region", "object"}) {
        SCOPED_TRACE(seed + " phase " + phase);
        std::set<int> active;
        for (const Instance& i : room.instances) {
            const auto e = a.exists.find(std::string(phase) + " " + std::to_string(i.id));
            EXPECT_NE(e, a.exists.end()) << i.id;
            if (e != a.exists.end() && e->second) active.insert(i.id);
        }
        // Deactivating obj_a takes its child's instances too, and obj_b's
        // activation brings those back.
        if (std::string(phase) == "object") {
            std::set<int> expected;
            for (const Instance& i : room.instances)
                if (i.object != 1) expected.insert(i.id);
            EXPECT_EQ(active, expected);
        }
        for (int target : Targets(room)) {
            SCOPED_TRACE("target " + std::to_string(target));
            const std::set<int> members = Members(room, target, active);
            const std::string key = std::string(phase) + " " + std::to_string(target);
            EXPECT_EQ(a.w.count(key) ? a.w.at(key) : "none", Names(members)) << "with";
            EXPECT_EQ(a.n.count(key) ? a.n.at(key) : "none",
                      std::to_string(members.size()) + " " + Names(members))
                << "instance_number and instance_find";
            checks += 2;
            for (const char* form : {"get", "read", "with"}) {
                if (target == kAll) break;
                const auto v = a.v.find(key + " " + form);
                if (members.empty()) {
                    EXPECT_EQ(v, a.v.end()) << form;
                    continue;
                }
                if (v == a.v.end()) {
                    ADD_FAILURE() << "no read through " << form;
                    continue;
                }
                const int read = std::stoi(v->second);
                EXPECT_TRUE(members.count(read / 2) && read % 2 == 0) << form << " read " << v->second;
                ++checks;
            }
            if (target > kFirstId - 1 && members.size() == 1) {
                const auto v = a.v.find(key + " instance");
                if (v == a.v.end())
                    ADD_FAILURE() << "no read through the instance";
                else
                    EXPECT_EQ(v->second, std::to_string(2 * target));
                ++checks;
            }
        }
        for (const Query& q : queries) {
            for (size_t p = 0; p < room.points.size(); ++p) {
                const std::string key = std::string(phase) + " " + q.name + " " + std::to_string(p);
                SCOPED_TRACE(key);
                const auto found = a.q.find(key);
                if (found == a.q.end()) {
                    ADD_FAILURE() << "no answers";
                    continue;
                }
                const std::map<int, std::string>& answers = found->second;
                // What each instance's own id answers: the plain walk.
                std::set<int> hits;
                std::map<int, double> distance;
                for (const Instance& i : room.instances) {
                    const auto own = answers.find(i.id);
                    if (own == answers.end()) {
                        ADD_FAILURE() << "no answer for " << i.id;
                        continue;
                    }
                    if (!active.count(i.id)) continue;
                    switch (q.answer) {
                    case Answer::Instance:
                        if (own->second == std::to_string(i.id))
                            hits.insert(i.id);
                        else
                            EXPECT_EQ(own->second, std::to_string(kNoone)) << "instance " << i.id;
                        break;
                    case Answer::Bool:
                        if (own->second == "1") hits.insert(i.id);
                        break;
                    case Answer::List: {
                        const std::vector<int> ids = Ids(own->second);
                        EXPECT_TRUE(ids.empty() || (ids.size() == 1 && ids[0] == i.id)) << own->second;
                        if (ids.size() == 1) hits.insert(i.id);
                        break;
                    }
                    case Answer::Distance:
                        distance[i.id] = std::stod(own->second);
                        break;
                    case Answer::Nearest:
                    case Answer::Furthest:
                        EXPECT_EQ(own->second, std::to_string(i.id));
                        break;
                    }
                }
                // A deactivated instance is named by no form.
                for (const Instance& i : room.instances)
                    if (!active.count(i.id) && q.answer != Answer::Distance) {
                        const std::string own = answers.count(i.id) ? answers.at(i.id) : "missing";
                        EXPECT_TRUE(own == std::to_string(kNoone) || own == "0" || own == "0:") << own;
                    }
                for (int target : Targets(room)) {
                    if (target >= kFirstId) continue;
                    SCOPED_TRACE("target " + std::to_string(target));
                    const std::set<int> members = Members(room, target, active);
                    std::set<int> expected;
                    for (int id : members)
                        if (hits.count(id)) expected.insert(id);
                    counts.hits += expected.empty() ? 0 : 1;
                    const std::string answer = answers.count(target) ? answers.at(target) : "missing";
                    ++checks;
                    switch (q.answer) {
                    case Answer::Instance:
                        if (expected.empty())
                            EXPECT_EQ(answer, std::to_string(kNoone));
                        else
                            EXPECT_TRUE(expected.count(std::atoi(answer.c_str()))) << answer;
                        break;
                    case Answer::Bool:
                        EXPECT_EQ(answer, expected.empty() ? "0" : "1");
                        break;
                    case Answer::List:
                        EXPECT_EQ(answer, Names(expected));
                        break;
                    case Answer::Distance: {
                        if (members.empty()) break;
                        double least = INFINITY;
                        for (int id : members)
                            least = std::min(least, distance[id]);
                        EXPECT_NEAR(std::stod(answer), least, 1e-4);
                        break;
                    }
                    case Answer::Nearest:
                    case Answer::Furthest: {
                        if (members.empty()) {
                            EXPECT_EQ(answer, std::to_string(kNoone));
                            break;
                        }
                        // Where each stands in this phase.
                        auto from = [&](int id) {
                            for (size_t k = 0; k < room.instances.size(); ++k) {
                                if (room.instances[k].id != id) continue;
                                const bool moved = std::string(phase) != "start" && k > 0;
                                const double x = moved ? room.moves[k - 1].first : room.instances[k].x;
                                const double y = moved ? room.moves[k - 1].second : room.instances[k].y;
                                // In single precision, as instances hold their places.
                                const float px = float(k == 0 ? room.points[p][0] : x);
                                const float py = float(k == 0 ? room.points[p][1] : y);
                                const float dx = px - float(room.points[p][0]), dy = py - float(room.points[p][1]);
                                return double(dy * dy + dx * dx);
                            }
                            return -1.0;
                        };
                        const int chosen = std::atoi(answer.c_str());
                        if (!members.count(chosen)) {
                            ADD_FAILURE() << answer << " is none of the target's";
                            break;
                        }
                        for (int id : members) {
                            if (q.answer == Answer::Nearest)
                                EXPECT_LE(from(chosen), from(id)) << id;
                            else
                                EXPECT_GE(from(chosen), from(id)) << id;
                        }
                        break;
                    }
                    }
                }
            }
        }
    }
    return counts;
}

// The rooms: in `make test` the room made by hand and two seeds, 5 among
// them (its line query once missed an instance its id met); with
// RUNNER_HUNT_FULL forty from 1, or from RUNNER_HUNT_SEED.
std::vector<unsigned> Seeds() {
    const char* full = std::getenv("RUNNER_HUNT_FULL");
    if (!full || !*full || *full == '0') return {0, 5, 1};
    const char* from = std::getenv("RUNNER_HUNT_SEED");
    const unsigned first = from ? unsigned(std::atoi(from)) : 1;
    std::vector<unsigned> seeds;
    for (unsigned seed = first; seed < first + 40; ++seed)
        seeds.push_back(seed);
    return seeds;
}

TEST(FormsAgreeGame, EveryFormOfATargetAnswersAsItsInstancesDoOverRandomRooms) {
    Counts total;
    double seconds = 0;
    const std::vector<unsigned> seeds = Seeds();
    for (unsigned seed : seeds) {
        const std::string name = "seed " + std::to_string(seed);
        SCOPED_TRACE(name);
        vmgame::GameDirectory dir;
        const Room room = MakeRoom(seed);
        std::ofstream(dir.Path() / "main.asm") << Program(room);
        std::ofstream(dir.Path() / "list_text.asm") << kListText;
        assemblygame::Build(dir.Path(), Manifest(room));
        const assemblygame::Run run = assemblygame::RunData(dir.Path(), {}, {"RUNNER_FRAMES=1"});
        vmgame::ExpectOrderlyEnd(run, false);
        ASSERT_NE(run.output.find("\nphases done\n"), std::string::npos) << run.output.substr(0, 20000);
        const Counts counts = Compare(room, Parse(run.lines), name);
        total.checks += counts.checks;
        total.hits += counts.hits;
        seconds += run.cpuSeconds;
        if (HasFailure()) {
            // The room, to make the failing case again by hand.
            std::ostringstream text;
            text << "room " << room.width << "x" << room.height << "\n";
            for (size_t s = 0; s < room.sprites.size(); ++s) {
                const Sprite& p = room.sprites[s];
                text << "spr" << s << " " << p.width << "x" << p.height << " bbox " << p.left << "," << p.top << ","
                     << p.right << "," << p.bottom << " origin " << p.originX << "," << p.originY << "\n";
            }
            for (size_t k = 0; k < room.instances.size(); ++k) {
                const Instance& i = room.instances[k];
                text << i.id << " " << kObjectNames[i.object] << " at " << i.x << "," << i.y << " scale " << i.scaleX
                     << "," << i.scaleY << " rotation " << i.rotation;
                if (k > 0) text << " moved to " << room.moves[k - 1].first << "," << room.moves[k - 1].second;
                text << "\n";
            }
            for (size_t p = 0; p < room.points.size(); ++p)
                text << "point " << p << " " << room.points[p][0] << "," << room.points[p][1] << " to "
                     << room.points[p][2] << "," << room.points[p][3] << " r " << room.points[p][4] << "\n";
            ADD_FAILURE() << text.str();
            break;
        }
    }
    // Some thousands of comparisons a room, hundreds of them of answers that
    // met something: a game that printed nothing, or rooms where nothing
    // meets, would pass.
    EXPECT_GT(total.checks, 1000 * int(seeds.size()));
    EXPECT_GT(total.hits, 100 * int(seeds.size()));
    std::printf("%zu rooms, %d comparisons, %d met something, %.1f s of processor time\n", seeds.size(),
                total.checks, total.hits, seconds);
}

} // namespace formsagree
