uniform sampler2D tex;
uniform highp vec2 texelStep;
varying highp vec2 blurCoordinates[15];
void main()
{
    lowp vec4 sum = vec4(0.0);
    sum += texture2D(tex, blurCoordinates[0]) * 0.0408916;
    sum += texture2D(tex, blurCoordinates[1]) * 0.0807694;
    sum += texture2D(tex, blurCoordinates[2]) * 0.0807694;
    sum += texture2D(tex, blurCoordinates[3]) * 0.0768399;
    sum += texture2D(tex, blurCoordinates[4]) * 0.0768399;
    sum += texture2D(tex, blurCoordinates[5]) * 0.0702422;
    sum += texture2D(tex, blurCoordinates[6]) * 0.0702422;
    sum += texture2D(tex, blurCoordinates[7]) * 0.0616994;
    sum += texture2D(tex, blurCoordinates[8]) * 0.0616994;
    sum += texture2D(tex, blurCoordinates[9]) * 0.0520757;
    sum += texture2D(tex, blurCoordinates[10]) * 0.0520757;
    sum += texture2D(tex, blurCoordinates[11]) * 0.0422339;
    sum += texture2D(tex, blurCoordinates[12]) * 0.0422339;
    sum += texture2D(tex, blurCoordinates[13]) * 0.0329123;
    sum += texture2D(tex, blurCoordinates[14]) * 0.0329123;
    sum += texture2D(tex, blurCoordinates[0] + texelStep * 15.4613) * 0.0246449;
    sum += texture2D(tex, blurCoordinates[0] - texelStep * 15.4613) * 0.0246449;
    sum += texture2D(tex, blurCoordinates[0] + texelStep * 17.4564) * 0.0177324;
    sum += texture2D(tex, blurCoordinates[0] - texelStep * 17.4564) * 0.0177324;
    sum += texture2D(tex, blurCoordinates[0] + texelStep * 19.4514) * 0.0122597;
    sum += texture2D(tex, blurCoordinates[0] - texelStep * 19.4514) * 0.0122597;
    sum += texture2D(tex, blurCoordinates[0] + texelStep * 21.4465) * 0.00814446;
    sum += texture2D(tex, blurCoordinates[0] - texelStep * 21.4465) * 0.00814446;
    gl_FragColor = sum;
}
