#!/usr/bin/env python3
"""The unlinked check's rules for virtual functions: which references a
virtual table makes, which calls may dispatch to a member, and a member's
name in a demangled signature. Run by CTest (UnlinkedCheckRules)."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-unlinked.py")
spec = importlib.util.spec_from_file_location("check_unlinked", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

# A base with two virtuals, one called through a pointer, one never called;
# Direct is called by its qualified name, so code refers to it.
SOURCE = """
struct Base {
    virtual ~Base();
    virtual int Called(int x);
    virtual int NeverCalled(int x);
    int Direct(int x);
};
Base::~Base() {}
int Base::Called(int x) { return x + 1; }
int Base::NeverCalled(int x) { return x + 2; }
int Base::Direct(int x) { return x + 3; }
int Use(Base* b) { return b->Called(1) + b->Direct(2); }
"""


class References(unittest.TestCase):
    def test_a_virtual_is_named_by_its_table_and_a_direct_call_by_code(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "t.cpp")
            obj = os.path.join(tmp, "t.o")
            with open(src, "w") as f:
                f.write(SOURCE)
            subprocess.run(["c++", "-c", "-O0", "-fno-inline", "-ffunction-sections", src, "-o", obj], check=True)
            tables, others = check.references_of(obj)
        never = "_ZN4Base11NeverCalledEi"
        called = "_ZN4Base6CalledEi"
        direct = "_ZN4Base6DirectEi"
        self.assertIn(never, tables)
        self.assertIn(called, tables)
        self.assertNotIn(never, others)
        # A call through the pointer names no symbol; only the table does.
        self.assertNotIn(called, others)
        self.assertIn(direct, others)
        self.assertNotIn(direct, tables)


class MemberCalls(unittest.TestCase):
    def calls(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "src", "a"))
            with open(os.path.join(tmp, "src", "a", "x.cpp"), "w") as f:
                f.write(text)
            return check.member_calls(tmp)

    def test_calls_that_may_dispatch_are_found(self):
        cases = [
            ("object->Mark(bits, 1);", "Mark"),
            ("value.Free();", "Free"),
            ("void T::Run() {\n    Prepare(1);\n}", "Prepare"),
            ("if (ok) Notify(x);", "Notify"),
            ("return Size(a);", "Size"),
            ("else Clear(x);", "Clear"),
            ("Call(&Skeleton::GetBoneData, map);", "GetBoneData"),
        ]
        for text, name in cases:
            with self.subTest(text=text):
                self.assertIn(name, self.calls(text))

    def test_declarations_and_definitions_are_no_calls(self):
        cases = [
            ("    virtual RValue* GetSlotRef(int id) = 0;", "GetSlotRef"),
            ("    RValue* GetSlotRef(int id) override;", "GetSlotRef"),
            ("RValue* KXObjectBase::GetSlotRef(int id) {\n    return nullptr;\n}", "GetSlotRef"),
            ("    void SetWidth(int32_t width) override;", "SetWidth"),
        ]
        for text, name in cases:
            with self.subTest(text=text):
                self.assertNotIn(name, self.calls(text))


class MemberName(unittest.TestCase):
    def test_the_name_before_the_arguments(self):
        cases = [
            ("KXObjectBase::GetSlotRef(int)", "GetSlotRef"),
            ("CKeyFrameStore<CAudioTrackKey*>::NewKeyframe() const", "NewKeyframe"),
            ("skeleton_glue::SkeletonSprite::ListBones(int)", "ListBones"),
            ("(anonymous namespace)::Module::Reset(int (*)(int))", "Reset"),
            ("(anonymous namespace)::SteamModule::operator=((anonymous namespace)::SteamModule&&)", None),
            ("Base::~Base()", None),
            ("non-virtual thunk to Derived::Run()", None),
        ]
        for demangled, name in cases:
            with self.subTest(demangled=demangled):
                self.assertEqual(check.member_name(demangled), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
