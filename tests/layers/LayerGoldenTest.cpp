// Golden frames of whole rooms drawn by the frame pipeline on llvmpipe: a
// layered room (colour background, tilemap, sprite) under a camera that has
// scrolled, and an application surface of another aspect drawn keeping it.
// RUNNER_UPDATE_GOLDENS=1 (scripts/update-goldens.sh) writes the frames.

#include "layers/draw/LayerDrawing.h"

#include "render/gl/GlTestSupport.h"

#include "../../tools/pngdiff/PngDiff.h"
#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "assets/background/Background.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "assets/image/Bitmap32.h"
#include "assets/image/ImageDecode.h"
#include "assets/image/PngWrite.h"
#include "assets/services/RenderServices.h"
#include "core/base/DataFileView.h"
#include "render/camera/CameraRender.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "shell/WindowGeometry.h"
#include "world/camera/Camera.h"
#include "world/room/RoomRun.h"
#include "LayerFixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Draws two rooms through DrawRoom on a software OpenGL device and compares the 160 x 120 frame
// with a stored PNG. SetUp creates the device before installing the services that draw with it; a
// test then builds its room, calls DrawRoom and hands the result to Check, which reads the frame
// back and either compares it or rewrites the golden. The golden directory is derived from this
// source file's own path, two levels up and into golden, so it does not depend on a build
// directory.
std::filesystem::path LayerGolden_Dir() {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "golden";
}

// The world of the layer tests on the OpenGL device.
class Golden : public LayerWorldFixture {
protected:
    void SetUp() override {
        LayerWorldFixture::SetUp();
        // The variables must be set before the device is created, because the graphics libraries
        // read them while starting up.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Taken after the base fixture has set newMode; tear-down puts this copy back first, and
        // the base then restores the earlier newMode.
        m_savedHeader = Game_Header();
        GR_SetMessageSink([](const char*) {});
        GR_SetDeviceFactory([] { return gpu::GlDevice_Create(nullptr, kWidth, kHeight); });
        GR_Vsync() = VsyncState{};
        ASSERT_TRUE(GR_D3D_Init(kWidth, kHeight, 0));
        // Initialisation can succeed without a device, which skips the test. TearDown still runs
        // after a skip.
        if (!GR_Device()) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine";
        GpuRenderServices_Install();
        RenderCamera_Install();
        Surface_Install();
        LayerDrawing_Install();
        DrawPipeline_State() = DrawPipelineState{};
        Surface_SetAppSize(-1, -1); // as at start-up: made at the header's window size
        Layer_GlobalTilemapMask() = 0xFFFFFFFFu;
        Room_SetCurrent(m_room.get());
        ASSERT_TRUE(Start_Frame());
    }
    void TearDown() override {
        // After a skipped set-up there is no device and there are no surfaces to release.
        if (GR_Device()) {
            while (Surface_StackDepth() > 0) Surface_PopTarget();
            Surface_FreeAll();
        }
        Room_SetCurrent(nullptr);
        m_room.reset();
        Background_FreeAll();
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        if (Graphics_SceneOpen()) Graphics_EndScene();
        while (GR_RenderTargetTop() > 0) GR_PopRenderTargets();
        // The head is read afresh on each turn, so freeing a texture cannot leave the loop on a
        // dead node. The loop ends only because GR_Texture_Free takes the texture off the list.
        while (GR_Texture* texture = GR_Texture_ListHead()) {
            GR_ForgetRenderTarget(texture);
            GR_Texture_Free(texture);
        }
        Graphics_Shutdown();
        GR_SetMessageSink(nullptr);
        GR_SetDeviceFactory(nullptr);
        DrawPipeline_State() = DrawPipelineState{};
        Game_Header() = m_savedHeader;
        LayerWorldFixture::TearDown();
    }
    // An 8-tile tileset (16 x 16 each, four to a row) as background 0,
    // each tile a colour with a darker corner so flips show.
    void AddTileset() {
        databuilder::DataFileBuilder file;
        databuilder::BackgroundFields b;
        b.name = "ts";
        b.tilesetFormat = 2;
        b.tileWidth = 16, b.tileHeight = 16, b.columns = 4, b.framesPerTile = 1, b.tileCount = 8;
        // With one frame per tile, entry i names tile i itself.
        for (uint32_t i = 0; i < 8; ++i) b.tiles.push_back(i);
        databuilder::AddBackgrounds(file, {b});
        // Kept in a member because the data file code is given a pointer into these bytes, which
        // must outlast this function.
        m_image = file.Build();
        Background_Init();
        DataFile_SetImage(m_image.data(), m_image.size());
        // The chunk's length is read at byte 12 and its content begins at byte 16, which holds
        // only while the backgrounds are the first chunk in the image.
        ASSERT_TRUE(Background_Load(m_image.data() + 16, Data_ReadLE32(m_image.data() + 12), m_image.data()));
        const uint32_t colours[8] = {0xFF000000u, 0xFF3CB44Bu, 0xFF4363D8u, 0xFF1E82F5u,
                                     0xFFB41E91u, 0xFF46F0F0u, 0xFF30D2BCu, 0xFF0080FFu};
        std::vector<uint32_t> pixels(64 * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                // Pixel (20, 18) gives (18 / 16) * 4 + 20 / 16 = 5, the second tile of the second
                // row. It lies 4 across and 2 down in that tile, so it is in the corner, and
                // 0xFF46F0F0 is masked to 0xFF063030 with alpha kept.
                const uint32_t c = colours[(y / 16) * 4 + x / 16];
                const bool corner = (x % 16) < 5 && (y % 16) < 5;
                pixels[size_t(y) * 64 + size_t(x)] = corner ? (c & 0xFF3F3F3Fu) : c;
            }
        Background_Get(0)->SetBitmap(std::make_unique<CBitmap32>(CBitmap32::FromPixels(pixels.data(), 64, 32)));
        Background_Get(0)->CreateTexture();
    }
    void Check(const char* name) {
        // Vertices still pending would be missing from the read-back, so they are submitted first.
        VertexBuilder_Submit();
        uint32_t* block = GR_ReadScreenRegion(0, 0, kWidth, kHeight);
        ASSERT_NE(block, nullptr);
        // The pixels are copied and the block freed at once, so the assertions below can return
        // early without leaking it.
        std::vector<uint32_t> frame(block, block + kWidth * kHeight);
        MemoryManager::Free(block);
        std::vector<uint8_t> png;
        ASSERT_TRUE(PNG_Encode(reinterpret_cast<const uint8_t*>(frame.data()), kWidth, kHeight, &png));
        const std::filesystem::path expected = LayerGolden_Dir() / (std::string(name) + ".png");
        const char* update = std::getenv("RUNNER_UPDATE_GOLDENS");
        // Only a value starting with 1 counts. The frame is then written without being compared,
        // so an update run accepts whatever was drawn.
        if (update && *update == '1') {
            std::ofstream(expected, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            return;
        }
        std::ifstream in(expected, std::ios::binary);
        ASSERT_TRUE(in) << "missing golden " << expected;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        DecodedImage golden = PNG_Decode(bytes.data(), bytes.size(), false);
        ASSERT_TRUE(golden) << expected;
        // Decoded pixels are compared, not PNG bytes, so a change in compression alone does not
        // fail the test.
        PngDiffResult r = PngDiff_Compare(static_cast<const uint8_t*>(golden.pixels.get()), golden.width,
                                          golden.height, reinterpret_cast<const uint8_t*>(frame.data()), kWidth,
                                          kHeight);
        if (!r.Passes()) {
            // The failing frame goes to the temporary directory, leaving the golden untouched.
            const std::filesystem::path actual =
                std::filesystem::temp_directory_path() / (std::string(name) + "-actual.png");
            std::ofstream(actual, std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
            ADD_FAILURE() << name << ": max channel difference " << r.maxChannelDifference << ", "
                          << r.pixelsDiffering << " of " << r.pixels << " pixels differ; frame written to "
                          << actual;
        }
    }

    static constexpr int kWidth = 160, kHeight = 120;
    std::unique_ptr<RoomModel> m_room = std::make_unique<RoomModel>();
    std::vector<uint8_t> m_image;
    GameHeader m_savedHeader;
};

TEST_F(Golden, LayeredRoomUnderAScrolledCamera) {
    Game_Header().newMode = true;
    Game_Header().windowWidth = kWidth, Game_Header().windowHeight = kHeight;
    Game_Header().infoFlags = 0;
    AddTileset();
    AddSprite(0, 12, 12, 6, 6);
    RoomModel& room = *m_room;
    room.width = 640, room.height = 480;
    // The room's own colour is off, so the fill comes from the background layer alone.
    room.showColour = false;
    room.viewsEnabled = true;
    // The background: a plain colour fill.
    CLayer* background = Layer_Create(&room, 300, "Background");
    auto fill = Layer_NewElement(kElementBackground);
    fill->spriteIndex = -1;
    fill->blend = 0x402010;
    Layer_AddElement(&room, background, std::move(fill), true);
    // The tiles: 40 x 30 cells, a pattern with mirrored, flipped and rotated
    // words and empty cells.
    CLayer* tiles = Layer_Create(&room, 200, "Tiles");
    auto map = Layer_NewElement(kElementTilemap);
    map->tilesetIndex = 0;
    // 40 * 16 = 640 and 30 * 16 = 480, so the map covers the room exactly.
    map->width = 40, map->height = 30;
    map->cells.resize(40 * 30);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 40; ++c) {
            // The tile index stays within 1..7, inside the 8-tile set. Row 2, column 5 gives 1 +
            // 11 % 7 = 5; bits 29 and 30 are then set, making 0x60000005.
            uint32_t word = uint32_t(1 + (r * 3 + c) % 7);
            if ((r + c) % 5 == 0) word = 0;
            // Flags are added after the cell is emptied, so an empty cell can carry them: row 0,
            // column 10 becomes 0x10000000, tile index 0 with bit 28 set.
            if (c % 3 == 1) word |= 1u << 28;
            if (r % 4 == 2) word |= 1u << 29;
            if ((r * c) % 7 == 3) word |= 1u << 30;
            map->cells[size_t(r) * 40 + size_t(c)] = word;
        }
    Layer_AddElement(&room, tiles, std::move(map), true);
    // The sprites: white squares, one tinted.
    CLayer* assets = Layer_Create(&room, 100, "Assets");
    for (int i = 0; i < 3; ++i) {
        auto sprite = Layer_NewElement(kElementSprite);
        sprite->spriteIndex = 0;
        // The sprites stand at x 80, 110 and 140, which the scrolled camera moves to 43, 73 and
        // 103 on screen, with y at 49.
        sprite->x = 80.0f + float(i) * 30.0f, sprite->y = 70.0f;
        sprite->blend = i == 1 ? 0x0000FF : 0xFFFFFF;
        sprite->angle = float(i) * 30.0f;
        Layer_AddElement(&room, assets, std::move(sprite), true);
    }
    // One view of 160 x 120 whose camera has scrolled to (37, 21).
    CCamera* camera = Camera_Manager().CreateCamera();
    camera->width = 160, camera->height = 120;
    camera->x = 37, camera->y = 21;
    // The call takes the centre of the view, so half of 160 x 120 is added to the corner. Neither
    // 37 nor 21 is a multiple of 16, so tiles are cut at the frame's edges.
    camera->BuildOrthoAt(37 + 80, 21 + 60);
    RoomView& view = room.views[0];
    view.visible = true;
    view.portX = 0, view.portY = 0, view.portWidth = kWidth, view.portHeight = kHeight;
    view.camera = camera->id;
    if (!Camera_Get(Camera_DefaultId())) Camera_CreateDefault(); // as a game's load makes it
    DrawRoom();
    Check("layers_tilemap_camera");
    Camera_Manager().DestroyCamera(camera->id);
}

TEST_F(Golden, ApplicationSurfaceKeepsItsAspect) {
    // A 96 x 96 application surface in a 160 x 120 window: bars left and right.
    Game_Header().newMode = false;
    // Fitting 96 x 96 into 160 x 120 scales it by 120 / 96 = 1.25 to 120 x 120, which leaves a bar
    // of 20 pixels on each side.
    Game_Header().windowWidth = 96, Game_Header().windowHeight = 96;
    Game_Header().infoFlags = kHeaderKeepAspect;
    AddSprite(0, 16, 16, 8, 8);
    RoomModel& room = *m_room;
    room.width = 96, room.height = 96;
    room.showColour = true;
    room.colour = 0x206040;
    room.viewsEnabled = false;
    ObjectProperties drawn;
    drawn.spriteIndex = 0;
    AddObject(1, drawn);
    CInstance* a = Make(1, 20, 20);
    CInstance* b = Make(1, 76, 76);
    // Only the second sprite is tinted, so a frame that swapped the two corners would differ.
    b->imageBlend = 0x0000FF;
    room.AddActive(a);
    room.AddActive(b);
    // The window is cleared once, with the window colour, before post-draw.
    room.clearDisplayBuffer = true;
    // Differs from the room colour, so the bars can be told from the room.
    Window_SetColour(0x808080);
    DrawRoom();
    Check("app_surface_keep_aspect");
    // The instances were made outside the room, so they leave its active list before tear-down
    // frees it.
    room.RemoveActive(a);
    room.RemoveActive(b);
}

} // namespace
